#include "presentation/fsm/FsmControllerCaches.h"

#include <utility>

namespace vemlo::internal {

void FsmControllerCaches::Retire(std::shared_ptr<const void> object) {
  if (m_CallDepth == 0) return;
  m_Retired.push_back(std::move(object));
  m_HasRetired = true;
}

void FsmControllerCaches::ReleaseRetired() noexcept {
  m_Retired.clear();
  m_HasRetired = false;
}

void FsmControllerCaches::Clear(std::size_t flowCount) {
  m_Current = {};
  if (m_CallDepth > 0) {
    // A call under way may be walking an entry (an ANY-state list, a resolved parameter).
    struct Tables {
      decltype(m_ParameterReferenceParameterTable) references;
      decltype(m_Flows) flows;
    };
    Retire(std::make_shared<const Tables>(Tables{std::move(m_ParameterReferenceParameterTable), std::move(m_Flows)}));
  }
  m_ParameterReferenceParameterTable.clear();
  m_Flows.clear();
  m_Flows.resize(flowCount);
}

}  // namespace vemlo::internal
