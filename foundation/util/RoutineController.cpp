/*
 * Runs nested routines from an explicit stack, where UpdateInternal pushes whatever the top
 * routine yields and lets the next pass of its loop decide whether to hand it to the owner or step
 * into it.
 */
#include "foundation/util/RoutineController.h"

#include "engine/Errors.h"

namespace vemlo {

RoutineController::RoutineController(std::shared_ptr<engine::IRoutine> routine) {
  m_Stack.emplace_back(std::move(routine));
}

bool RoutineController::MoveNext() {
  UpdateInternal();
  return !m_IsDone;
}

void RoutineController::Reset() { throw engine::NotSupportedError("RoutineController: a routine cannot be rewound"); }

void RoutineController::UpdateInternal() {
  try {
    for (;;) {
      if (m_Stack.empty()) {
        m_Current = engine::YieldValue();
        m_IsDone = true;
        return;
      }
      // Popping the null leaves the routine that yielded it on top, to resume at the next call. A
      // routine that yields null once and then ends takes two calls, returning true and then
      // false.
      if (m_Stack.back().IsNull()) {
        m_Stack.pop_back();
        m_Current = engine::YieldValue();
        return;
      }
      if (!m_Stack.back().IsRoutine()) {
        m_Current = std::move(m_Stack.back());
        m_Stack.pop_back();
        return;
      }
      const auto routine = m_Stack.back().Routine();  // the push below may move the stack
      if (routine->MoveNext()) {
        m_Stack.push_back(routine->Current());
      } else {
        m_Stack.pop_back();
      }
    }
  } catch (...) {
    // Deliberately silent: the owner sees the routine end.
    m_Stack.clear();
    m_Current = engine::YieldValue();
    m_IsDone = true;
  }
}

}  // namespace vemlo
