/*
 * Gives the pure virtual destructor the body that derived destructors call, and the waiting hooks
 * an empty routine.
 */
#include "presentation/scene/SceneObject.h"

#include "presentation/ui/TransitionControl.h"

namespace vemlo {

SceneObject::~SceneObject() = default;

engine::Routine SceneObject::SceneInitializeAsync() { return EndsAtOnce(); }
engine::Routine SceneObject::SceneAfterInitializeAsync() { return EndsAtOnce(); }

}  // namespace vemlo
