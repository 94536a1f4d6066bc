#pragma once
// What the UI system's and the scene system's transitions share besides their events: the step of the
// one running transition, and the routine that ends at once.

#include <memory>

#include "engine/Routine.h"
#include "foundation/util/RoutineController.h"

namespace vemlo {

// A routine that ends on its first step without yielding: the default of the hooks that may wait.
engine::Routine EndsAtOnce();

// Steps the running transition held in `slot` once. A transition lets go of its slot itself when its
// last part begins (from there on a new request is accepted); one that has ended still holding it
// was ended early by an exception, so it is cleared here and `endedEarly` is called, or else every
// later request would be refused. The controller stays alive for the whole step, even when the
// transition or a hook it calls clears the slot.
template <class OnEndedEarly>
void StepTransition(std::shared_ptr<RoutineController>& slot, OnEndedEarly&& endedEarly) {
  const auto transition = slot;
  if (!transition) return;
  transition->MoveNext();
  if (transition->IsDone() && slot == transition) {
    slot = nullptr;
    endedEarly();
  }
}

}  // namespace vemlo
