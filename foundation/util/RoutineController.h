#pragma once
// Steps one resumable routine, nested routines included, by one step per call, so that an owner can
// advance it from its own per-frame pass. Only a yield of null or of a plain value costs a step:
// entering a nested routine and leaving a finished one happen within the same call. Any exception
// from a routine ends the controller silently.

#include <memory>
#include <vector>

#include "engine/Routine.h"

namespace vemlo {

class RoutineController final : public engine::IRoutine {
 public:
  explicit RoutineController(std::shared_ptr<engine::IRoutine> routine);
  explicit RoutineController(const engine::Routine& routine) : RoutineController(routine.AsRoutine()) {}

  // One step; false on the call in which the routine ends or fails, and on every call after it.
  bool MoveNext() override;
  // What the last step yielded to the owner: null or a plain value.
  [[nodiscard]] engine::YieldValue Current() const override { return m_Current; }
  [[nodiscard]] bool IsDone() const noexcept { return m_IsDone; }
  // A controller cannot be rewound.
  void Reset() override;

 private:
  void UpdateInternal();

  std::vector<engine::YieldValue> m_Stack;  // innermost routine on top
  engine::YieldValue m_Current;
  bool m_IsDone = false;
};

}  // namespace vemlo
