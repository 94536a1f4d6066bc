// The parameter operations of the state machine controller: look-up by flow and name (through
// references, by kind family) and the 24 forms of the exist, set and get operations.

#include <string>
#include <utility>

#include "presentation/fsm/FsmController.h"

namespace vemlo {

namespace {

using Type = FsmFlow::E_PARAMETER_TYPE;

// The family of kinds a lookup by kind accepts.
bool KindAccepts(Type requested, Type actual) noexcept {
  switch (requested) {
    case Type::BOOL:
    case Type::TRIGGER: return actual == Type::BOOL || actual == Type::TRIGGER;
    case Type::FLOAT:
    case Type::TIME:
    case Type::TIME_UNSCALE: return actual == Type::FLOAT || actual == Type::TIME || actual == Type::TIME_UNSCALE;
    case Type::INT:
    case Type::CALLBACK: return actual == requested;
  }
  return false;
}

}  // namespace

const FsmController::ParameterValue* FsmController::FindGlobal(const std::string& name) {
  // The name's address only picks a slot; a hit is the parameter of exactly that name, so the
  // answer is the table's own: a name's global parameter never changes once it is there.
  Caches::GlobalEntry*& recent = m_Caches.RecentGlobal(name);
  if (recent && internal::SameText(*recent->name, name)) return &recent->value;
  const auto found = m_GlobalParameterTable.find(name);
  if (found == m_GlobalParameterTable.end()) return nullptr;
  recent = found->second;
  return &recent->value;
}

inline FsmController::ParameterValue* FsmController::FindParameterByName(int flowIndex, std::string_view name) {
  if (!HasFlow(flowIndex)) return nullptr;  // also a reference index outside the list: nothing
  // The current flow's names and values are in the snapshot, when it is made.
  const Caches::CurrentFlow& current = m_Caches.Snapshot();
  if (flowIndex == m_CurrentFlowId && current.runtime) [[likely]] {
    for (std::uint32_t i = 0; i < current.parameterCount; ++i)
      if (internal::SameText(current.names[i], name)) return &current.parameters[i];
  } else {
    FsmFlowRuntime& flow = *m_RuntimeFlows[static_cast<std::size_t>(flowIndex)];
    const auto& names = flow.Names();
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return &flow.Value(i);
  }
  if (const auto global = m_GlobalParameterTable.find(name); global != m_GlobalParameterTable.end())
    return &global->second->value;
  return nullptr;
}

FsmController::ParameterValue* FsmController::FindReferencedParameter(const ParameterValue& parameter,
                                                                    std::string_view name) {
  auto& table = m_Caches.References();
  auto found = table.find(&parameter);
  if (found == table.end())  // one hop, kept even when nothing was found
    found = table.emplace(&parameter, FindParameterByName(parameter.m_ReferenceIndex, name)).first;
  return found->second;
}

inline FsmController::ParameterValue* FsmController::GetParameter(int flowIndex, std::string_view name,
                                                                 ParameterType kind) {
  if (flowIndex < -1 || flowIndex >= static_cast<int>(m_FlowCount)) return nullptr;
  ParameterValue* found = FindParameterByName(flowIndex == -1 ? m_CurrentFlowId : flowIndex, name);
  if (!found) return nullptr;
  ParameterValue* resolved = FindReferenceParameter(*found, name);
  if (!resolved || !KindAccepts(kind, resolved->m_Type)) return nullptr;
  return resolved;
}

template <class Assign>
void FsmController::SetWith(std::string_view name, int flowId, ParameterType kind, Assign&& assign) {
  if (!EnsureReady()) return;
  // With no immediate test to make, a setter runs no code but its own, so nothing can be replaced
  // under it and it needs no call scope. Setting a callback may free the one before, and with it
  // whatever its functions hold: that always has one.
  if (kind != Type::CALLBACK && !ImmediateTestDue()) {
    if (ParameterValue* parameter = GetParameter(flowId, name, kind)) assign(*parameter);
    return;
  }
  const CallScope scope(*this);
  if (ParameterValue* parameter = GetParameter(flowId, name, kind)) assign(*parameter);
  UpdateImmediateTransition();
}

bool FsmController::IsBoolParameterExist(std::string_view name, int flowId) {
  return EnsureReady() && GetParameter(flowId, name, Type::BOOL);
}
bool FsmController::IsIntParameterExist(std::string_view name, int flowId) {
  return EnsureReady() && GetParameter(flowId, name, Type::INT);
}
bool FsmController::IsFloatParameterExist(std::string_view name, int flowId) {
  return EnsureReady() && GetParameter(flowId, name, Type::FLOAT);
}
bool FsmController::IsCallbackParameterExist(std::string_view name, int flowId) {
  return EnsureReady() && GetParameter(flowId, name, Type::CALLBACK);
}

void FsmController::SetParameter(std::string_view name, bool value, int flowId) {
  SetWith(name, flowId, Type::BOOL, [value](ParameterValue& p) { p.m_BoolValue = value; });
}
void FsmController::SetParameter(std::string_view name, int value, int flowId) {
  SetWith(name, flowId, Type::INT, [value](ParameterValue& p) { p.m_IntValue = value; });
}
void FsmController::SetParameter(std::string_view name, float value, int flowId) {
  SetWith(name, flowId, Type::FLOAT, [value](ParameterValue& p) { p.m_FloatValue = value; });
}
void FsmController::SetParameter(std::string_view name, FsmFlow::ConditionEventHandler value, int flowId) {
  SetWith(name, flowId, Type::CALLBACK, [&value](ParameterValue& p) { p.m_CallbackFunction = std::move(value); });
}

bool FsmController::GetBoolParameter(std::string_view name, int flowId) {
  if (!EnsureReady()) return false;
  const ParameterValue* p = GetParameter(flowId, name, Type::BOOL);
  return p ? p->m_BoolValue : false;
}
int FsmController::GetIntParameter(std::string_view name, int flowId) {
  if (!EnsureReady()) return 0;
  const ParameterValue* p = GetParameter(flowId, name, Type::INT);
  return p ? p->m_IntValue : 0;
}
float FsmController::GetFloatParameter(std::string_view name, int flowId) {
  if (!EnsureReady()) return 0.0f;
  const ParameterValue* p = GetParameter(flowId, name, Type::FLOAT);
  return p ? p->m_FloatValue : 0.0f;
}
FsmFlow::ConditionEventHandler FsmController::GetCallbackParameter(std::string_view name, int flowId) {
  if (!EnsureReady()) return nullptr;
  const ParameterValue* p = GetParameter(flowId, name, Type::CALLBACK);
  return p ? p->m_CallbackFunction : nullptr;
}

// The tag forms: on the flow of the tag, or the default when no runtime flow has it.
template <class Result, class Operation>
Result FsmController::OnFlowOfTag(std::string_view tag, Result none, Operation&& operation) {
  const int flowId = GetFlowId(tag);
  return flowId == INVALID_ID ? none : operation(flowId);
}

bool FsmController::IsBoolParameterExist(std::string_view name, std::string_view tag) {
  return OnFlowOfTag(tag, false, [&](int flowId) { return IsBoolParameterExist(name, flowId); });
}
bool FsmController::IsIntParameterExist(std::string_view name, std::string_view tag) {
  return OnFlowOfTag(tag, false, [&](int flowId) { return IsIntParameterExist(name, flowId); });
}
bool FsmController::IsFloatParameterExist(std::string_view name, std::string_view tag) {
  return OnFlowOfTag(tag, false, [&](int flowId) { return IsFloatParameterExist(name, flowId); });
}
bool FsmController::IsCallbackParameterExist(std::string_view name, std::string_view tag) {
  return OnFlowOfTag(tag, false, [&](int flowId) { return IsCallbackParameterExist(name, flowId); });
}
void FsmController::SetParameter(std::string_view name, bool value, std::string_view tag) {
  if (const int flowId = GetFlowId(tag); flowId != INVALID_ID) SetParameter(name, value, flowId);
}
void FsmController::SetParameter(std::string_view name, int value, std::string_view tag) {
  if (const int flowId = GetFlowId(tag); flowId != INVALID_ID) SetParameter(name, value, flowId);
}
void FsmController::SetParameter(std::string_view name, float value, std::string_view tag) {
  if (const int flowId = GetFlowId(tag); flowId != INVALID_ID) SetParameter(name, value, flowId);
}
void FsmController::SetParameter(std::string_view name, FsmFlow::ConditionEventHandler value, std::string_view tag) {
  if (const int flowId = GetFlowId(tag); flowId != INVALID_ID) SetParameter(name, std::move(value), flowId);
}
bool FsmController::GetBoolParameter(std::string_view name, std::string_view tag) {
  return OnFlowOfTag(tag, false, [&](int flowId) { return GetBoolParameter(name, flowId); });
}
int FsmController::GetIntParameter(std::string_view name, std::string_view tag) {
  return OnFlowOfTag(tag, 0, [&](int flowId) { return GetIntParameter(name, flowId); });
}
float FsmController::GetFloatParameter(std::string_view name, std::string_view tag) {
  return OnFlowOfTag(tag, 0.0f, [&](int flowId) { return GetFloatParameter(name, flowId); });
}
FsmFlow::ConditionEventHandler FsmController::GetCallbackParameter(std::string_view name, std::string_view tag) {
  return OnFlowOfTag(tag, FsmFlow::ConditionEventHandler(),
                     [&](int flowId) { return GetCallbackParameter(name, flowId); });
}

}  // namespace vemlo
