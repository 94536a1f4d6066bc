#include "presentation/fsm/FsmControllerCaches.h"

#include <utility>

namespace vemlo::internal {

bool FsmControllerCaches::EndCall() noexcept {
  if (--m_CallDepth > 0) return false;
  m_Retired.clear();
  return true;
}

void FsmControllerCaches::Retire(std::shared_ptr<const void> object) {
  if (m_CallDepth > 0) m_Retired.push_back(std::move(object));
}

void FsmControllerCaches::Clear() {
  m_Current = {};
  if (m_CallDepth > 0) {
    // A call under way may be walking an entry (an ANY-state list, a resolved parameter).
    struct Tables {
      decltype(m_ParameterReferenceParameterTable) references;
      decltype(m_FlowAnyStateTable) anyStates;
      decltype(m_FlowTriggerReferenceParameterTable) triggers, times, unscaledTimes;
    };
    Retire(std::make_shared<const Tables>(Tables{std::move(m_ParameterReferenceParameterTable),
                                                 std::move(m_FlowAnyStateTable),
                                                 std::move(m_FlowTriggerReferenceParameterTable),
                                                 std::move(m_FlowTimeReferenceParameterTable),
                                                 std::move(m_FlowUnscaledTimeReferenceParameterTable)}));
  }
  m_ParameterReferenceParameterTable.clear();
  m_ExistImmediateTransitionTable.clear();
  m_FlowAnyStateTable.clear();
  m_FlowTriggerReferenceParameterTable.clear();
  m_FlowTimeReferenceParameterTable.clear();
  m_FlowUnscaledTimeReferenceParameterTable.clear();
}

}  // namespace vemlo::internal
