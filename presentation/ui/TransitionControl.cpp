/*
 * Defines the shared empty coroutine; its lone co_return is what makes it one.
 */
#include "presentation/ui/TransitionControl.h"

namespace vemlo {

engine::Routine EndsAtOnce() { co_return; }

}  // namespace vemlo
