/*
 * Makes a controller's private copy of a flow's parameters, split into a shared list of names and
 * an array of values. The constructor first checks the parameters and does the work that can fail,
 * then places the values in the offered room or on the heap. The destructor has to know which of
 * the two was used, and reads that from m_HeapValues. Parameters() joins names, values and unusual
 * kinds again by index.
 */
#include "presentation/fsm/FsmFlowRuntime.h"

#include <memory>
#include <new>
#include <string>

#include "engine/Errors.h"

namespace vemlo {

// The kind is copied as stored, so an unlisted one comes out as kOtherKind until Parameters() puts
// the authored value back.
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

FsmFlowRuntime::FsmFlowRuntime(std::shared_ptr<vemlo::FsmFlow> flow, internal::FsmValueStore* room)
    : m_FsmFlow(std::move(flow)) {
  if (!m_FsmFlow) {
    // Names() dereferences this pointer, so even a runtime flow without a flow needs a list, here
    // an empty one.
    m_Names = std::make_shared<const std::vector<std::string>>();
    return;
  }
  Tag = m_FsmFlow->m_Tag;
  const auto& parameters = m_FsmFlow->m_Parameters;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (!parameters[i])
      throw engine::ArgumentNullError("The flow '" + m_FsmFlow->Name() + "' holds a null parameter at index " +
                                      std::to_string(i) + ".");
  }
  // This and the loop below may allocate and throw, so they precede the placing of values: a
  // constructor that throws does not run its own destructor, and values in the room would never be
  // destroyed.
  m_Names = ShareNames(parameters, m_FsmFlow->m_RuntimeNames);
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (!ParameterValue::IsKind(parameters[i]->m_Type)) m_OtherKinds.emplace_back(i, parameters[i]->m_Type);
  // What is placed in the room is this runtime flow's to destroy: nothing may throw once it is there.
  // Copies of the parameters (the callback's functions are shared).
  if (ParameterValue* inside = room ? room->Take<ParameterValue>(parameters.size()) : nullptr) {
    // The room is raw storage, so the objects are constructed in place, not assigned. At 24 bytes
    // each, an unused room of 256 bytes takes 10 values (240 bytes); 11 would need 264 and go to
    // the heap.
    for (std::size_t i = 0; i < parameters.size(); ++i) new (inside + i) ParameterValue(*parameters[i]);
    m_Values = inside;
  } else {
    m_HeapValues = std::make_unique<ParameterValue[]>(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) m_HeapValues[i] = ParameterValue(*parameters[i]);
    m_Values = m_HeapValues.get();
  }
  m_Count = parameters.size();
}

FsmFlowRuntime::~FsmFlowRuntime() {
  // Values in the room need explicit destruction, as the room only hands out bytes; the unique_ptr
  // destroys those on the heap. For a null flow the count is 0 and nothing happens.
  if (!m_HeapValues) std::destroy_n(m_Values, m_Count);
}

FsmFlowRuntime::SharedNames FsmFlowRuntime::ShareNames(
    const std::vector<std::shared_ptr<vemlo::FsmFlow::Parameter>>& parameters,
    std::weak_ptr<const std::vector<std::string>>& last) {
  const auto name = [](const std::shared_ptr<vemlo::FsmFlow::Parameter>& p) -> const std::string& {
    return p ? p->m_Name : vemlo::FsmFlow::INVALID_TEXT;
  };
  // Locking keeps the list alive during the comparison. It is reused only if count, names and
  // order all agree: { "Next", "Back" } does not serve { "Back", "Next" }.
  if (SharedNames names = last.lock(); names && names->size() == parameters.size()) {
    bool same = true;
    for (std::size_t i = 0; same && i < parameters.size(); ++i) same = (*names)[i] == name(parameters[i]);
    if (same) return names;
  }
  auto names = std::make_shared<std::vector<std::string>>();
  names->reserve(parameters.size());
  for (const auto& parameter : parameters) names->push_back(name(parameter));
  // Only a weak reference is kept, so the list dies with its last user. Holders of the former list
  // keep it unchanged.
  last = names;
  return names;
}

std::vector<vemlo::FsmFlow::Parameter> FsmFlowRuntime::Parameters() const {
  std::vector<vemlo::FsmFlow::Parameter> parameters;
  parameters.reserve(m_Count);
  for (std::size_t i = 0; i < m_Count; ++i) parameters.push_back(m_Values[i].WithName((*m_Names)[i]));
  // An authored kind of 9 at index 2 was stored as kOtherKind and is restored here from the pair
  // (2, 9).
  for (const auto& [index, kind] : m_OtherKinds) parameters[index].m_Type = kind;
  return parameters;
}

}  // namespace vemlo
