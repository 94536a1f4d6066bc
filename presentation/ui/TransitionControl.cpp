#include "presentation/ui/TransitionControl.h"

namespace vemlo {

void RaiseOnce(engine::Event<>& event) {
  struct Emptied {
    engine::Event<>& event;
    ~Emptied() { event.Clear(); }
  } emptied{event};
  event.Raise();
}

engine::Routine EndsAtOnce() { co_return; }

}  // namespace vemlo
