#include "presentation/fsm/FsmFlowRuntime.h"

#include <string>

#include "engine/Errors.h"

namespace vemlo {

FsmFlowRuntime::FsmFlowRuntime(std::shared_ptr<vemlo::FsmFlow> flow) : m_FsmFlow(std::move(flow)) {
  if (!m_FsmFlow) return;
  Tag = m_FsmFlow->m_Tag;
  m_Parameters.reserve(m_FsmFlow->m_Parameters.size());
  for (std::size_t i = 0; i < m_FsmFlow->m_Parameters.size(); ++i) {
    const auto& parameter = m_FsmFlow->m_Parameters[i];
    if (!parameter)
      throw engine::ArgumentNullError("The flow '" + m_FsmFlow->Name() + "' holds a null parameter at index " +
                                      std::to_string(i) + ".");
    m_Parameters.push_back(parameter->Copy());
  }
}

}  // namespace vemlo
