#include "presentation/fsm/FsmFlowRuntime.h"

#include <string>

#include "engine/Errors.h"

namespace vemlo {

vemlo::FsmFlow::Parameter FsmFlowRuntime::ParameterValue::WithName(std::string name) const {
  vemlo::FsmFlow::Parameter parameter;
  parameter.m_Name = std::move(name);
  parameter.m_Type = m_Type;
  parameter.m_BoolValue = m_BoolValue;
  parameter.m_IntValue = m_IntValue;
  parameter.m_FloatValue = m_FloatValue;
  parameter.m_CallbackFunction = m_CallbackFunction;
  parameter.m_ReferenceIndex = m_ReferenceIndex;
  return parameter;
}

FsmFlowRuntime::FsmFlowRuntime(std::shared_ptr<vemlo::FsmFlow> flow) : m_FsmFlow(std::move(flow)) {
  if (!m_FsmFlow) return;
  Tag = m_FsmFlow->m_Tag;
  const auto& parameters = m_FsmFlow->m_Parameters;
  m_Values.reserve(parameters.size());
  m_Names.reserve(parameters.size());
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (!parameters[i])
      throw engine::ArgumentNullError("The flow '" + m_FsmFlow->Name() + "' holds a null parameter at index " +
                                      std::to_string(i) + ".");
    m_Values.push_back(std::make_unique<ParameterValue>(*parameters[i]));  // the callback's functions are shared
    m_Names.push_back(parameters[i]->m_Name);
  }
}

std::vector<vemlo::FsmFlow::Parameter> FsmFlowRuntime::Parameters() const {
  std::vector<vemlo::FsmFlow::Parameter> parameters;
  parameters.reserve(m_Values.size());
  for (std::size_t i = 0; i < m_Values.size(); ++i) parameters.push_back(m_Values[i]->WithName(m_Names[i]));
  return parameters;
}

}  // namespace vemlo
