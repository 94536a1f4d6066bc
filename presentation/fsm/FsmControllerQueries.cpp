// The queries of the state machine controller: flows by id and tag, states by name, and state infos.

#include <memory>
#include <string>

#include "presentation/fsm/FsmController.h"

namespace vemlo {

// These queries translate between the ways of addressing flows and states, and answer with shared
// pointers, ids or FsmStateInfo records, changing nothing in the controller. A flow id is a
// position in m_RuntimeFlows and a state id a position in that flow's m_StateAssets, so look-ups
// by tag or name are scans in list order. Each state info comes from CreateInfoByIndex, whether
// the caller starts from a name, an id or the controller's current, next or last state. A look-up
// that finds nothing answers null, INVALID_ID or the invalid info.
std::shared_ptr<FsmFlow> FsmController::GetFlowInstance() const {
  if (m_RuntimeFlows.empty() || !HasFlow(m_CurrentFlowId)) return nullptr;
  return CurrentRuntime()->FsmFlow();
}

std::shared_ptr<FsmFlow> FsmController::GetFlowInstance(int flowId) const {
  return HasFlow(flowId) ? RuntimeAt(flowId)->FsmFlow() : nullptr;
}

// When several flows carry the tag, the first in the list wins. Runtime flows made from a null
// flow are passed over.
std::shared_ptr<FsmFlow> FsmController::GetFlowInstance(std::string_view tag) const {
  for (const auto& flow : m_RuntimeFlows)
    if (flow->FsmFlow() && flow->Tag == tag) return flow->FsmFlow();
  return nullptr;
}

bool FsmController::TryGetFlowId(std::string_view tag, int& flowId) const {
  for (std::size_t i = 0; i < m_RuntimeFlows.size(); ++i) {
    if (m_RuntimeFlows[i]->Tag == tag) {
      flowId = static_cast<int>(i);
      return true;
    }
  }
  // The out value is written on failure too, so GetFlowId can ignore the bool result.
  flowId = INVALID_ID;
  return false;
}

int FsmController::GetFlowId(std::string_view tag) const {
  int flowId = INVALID_ID;
  TryGetFlowId(tag, flowId);
  return flowId;
}

std::string FsmController::GetCurrentFlowTag() const {
  return HasFlow(m_CurrentFlowId) ? CurrentRuntime()->Tag : FsmFlow::INVALID_TEXT;
}

// A null entry is skipped but still counts as a position: with { null, "Title" }, "Title" is state
// 1. Among equal names the lowest index is returned.
int FsmController::GetStateId(int flowIndex, std::string_view name) const {
  if (!HasFlow(flowIndex)) return INVALID_ID;
  const auto& states = RuntimeAt(flowIndex)->FsmFlow()->m_StateAssets;
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i] && states[i]->GetName() == name) return static_cast<int>(i);
  return INVALID_ID;
}

bool FsmController::IsStateExist(std::string_view name, int flowId) const {
  // A flow id of -1 selects the current flow here only; GetStateId itself makes no such
  // substitution.
  return GetStateId(flowId == -1 ? m_CurrentFlowId : flowId, name) != INVALID_ID;
}

FsmStateInfo FsmController::CreateInfoByIndex(int flowIndex, int stateIndex) const {
  std::shared_ptr<FsmStateAsset> asset;
  // The order matters: the flow must exist before it is dereferenced. The last test is needed
  // because TryGetStateAsset returns true for an index in range even when the entry there is null.
  if (!HasFlow(flowIndex) || !RuntimeAt(flowIndex)->FsmFlow()->TryGetStateAsset(stateIndex, asset) || !asset) return {};
  FsmStateInfo info;
  info.m_StateIndex = stateIndex;
  // Making the list before the loop lets a state without transitions answer an empty list, while
  // the invalid info has none at all.
  info.m_ConnectingStateIndexList.emplace();
  for (const auto& transition : asset->GetTransitions()) info.m_ConnectingStateIndexList->push_back(transition.m_ToStateId);
  info.m_FlowIndex = flowIndex;
  info.m_Name = asset->GetName();
  // The payload is shared with the asset, not copied, whereas the name and the targets are the
  // info's own.
  info.m_Action = asset->GetData();
  return info;
}

FsmStateInfo FsmController::GetCurrentStateInfo() const { return CreateInfoByIndex(m_CurrentFlowId, m_CurrentStateId); }
FsmStateInfo FsmController::GetNextStateInfo() const { return CreateInfoByIndex(m_CurrentFlowId, m_NextStateId); }
FsmStateInfo FsmController::GetLastStateInfo() const { return CreateInfoByIndex(m_CurrentFlowId, m_LastStateId); }

FsmStateInfo FsmController::GetCurrentParentStateInfo() const {
  const FsmStateInfo current = GetCurrentStateInfo();
  if (!current.IsValid()) return {};
  std::shared_ptr<FsmStateAsset> asset;
  // The result needs no test: a valid current info already proves that this index holds a non-null
  // asset.
  RuntimeAt(m_CurrentFlowId)->FsmFlow()->TryGetStateAsset(m_CurrentStateId, asset);
  // A state without a parent has index -1, which ends as the invalid info.
  return CreateInfoByIndex(m_CurrentFlowId, asset->GetParentStateIndex());
}

FsmStateInfo FsmController::CreateInfo(int stateId) const { return CreateInfoByIndex(m_CurrentFlowId, stateId); }

FsmStateInfo FsmController::GetStateByName(int flowId, std::string_view name) const {
  // An unknown name passes INVALID_ID on, so this relies on that id lying outside the state list.
  return CreateInfoByIndex(flowId, GetStateId(flowId, name));
}

}  // namespace vemlo
