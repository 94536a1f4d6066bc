/*
 * Loads a flow and its nested records from an asset reader, and looks up state assets with a
 * bounds check. Reading follows the nesting of the data: a state holds transitions, and a
 * transition holds conditions, each record type having its own ReadAsset. Parameters take a
 * separate path through ReadParameters, because flows and packs hold them as shared objects rather
 * than plain values.
 */
#include "presentation/fsm/FsmFlow.h"

#include <cstddef>

#include "engine/assets/AssetReader.h"
#include "presentation/fsm/FsmParameterPack.h"
#include "presentation/fsm/FsmStateAsset.h"

namespace vemlo {

// Fields not set here keep their defaults: no payload, no transitions and no parent.
FsmFlow::State FsmFlow::State::CreateRootState() {
  State state;
  state.m_Name = "Root";
  state.m_Type = E_STATE_TYPE::NORMAL;
  return state;
}

FsmFlow::State FsmFlow::State::CreateAnyState() {
  State state;
  state.m_Name = "Any";
  state.m_Type = E_STATE_TYPE::ANY;
  return state;
}

// True means only that the index is in range; the entry itself may be null. With three entries, 0
// to 2 succeed, while -1 and 3 fail.
bool FsmFlow::TryGetStateAsset(int index, std::shared_ptr<FsmStateAsset>& asset) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_StateAssets.size()) {
    // Cleared so that a caller reusing the variable does not keep the asset of an earlier look-up.
    asset = nullptr;
    return false;
  }
  asset = m_StateAssets[static_cast<std::size_t>(index)];
  return true;
}

void FsmFlow::ReadFields(const engine::AssetReader& reader) {
  DataAsset::ReadFields(reader);
  reader.Read("m_Tag", m_Tag);
  reader.Read("m_States", m_States);
  reader.Read("m_StateAssets", m_StateAssets);
  reader.Read("m_GlobalParameterPacks", m_GlobalParameterPacks);
  ReadParameters(reader, "m_Parameters", m_Parameters);
}

void ReadParameters(const engine::AssetReader& reader, std::string_view member,
                    std::vector<std::shared_ptr<FsmFlow::Parameter>>& parameters) {
  // An absent member leaves the present list as it is, while a present but empty one clears it.
  if (!reader.Has(member)) return;
  std::vector<FsmFlow::Parameter> values;
  reader.Read(member, values);
  // The old list is dropped only after the read has returned, so a read that throws leaves it
  // intact. The new entries are new objects; whoever still holds an old parameter keeps that one.
  parameters.clear();
  parameters.reserve(values.size());
  for (auto& value : values) parameters.push_back(std::make_shared<FsmFlow::Parameter>(std::move(value)));
}

void ReadAsset(const engine::AssetReader& reader, FsmFlow::Parameter& parameter) {
  reader.Read("m_Name", parameter.m_Name);
  reader.Read("m_Type", parameter.m_Type);
  reader.Read("m_BoolValue", parameter.m_BoolValue);
  reader.Read("m_IntValue", parameter.m_IntValue);
  reader.Read("m_FloatValue", parameter.m_FloatValue);
  reader.Read("m_ReferenceIndex", parameter.m_ReferenceIndex);
}

void ReadAsset(const engine::AssetReader& reader, FsmFlow::Condition& condition) {
  // The id decides which field counts: -1 makes the condition global and found by
  // m_GlobalParameterName, else it indexes the flow's own parameters.
  reader.Read("m_ParameterId", condition.m_ParameterId);
  reader.Read("m_GlobalParameterName", condition.m_GlobalParameterName);
  reader.Read("m_Evaluate", condition.m_Evaluate);
  reader.Read("m_BoolValue", condition.m_BoolValue);
  reader.Read("m_IntValue", condition.m_IntValue);
  reader.Read("m_FloatValue", condition.m_FloatValue);
}

void ReadAsset(const engine::AssetReader& reader, FsmFlow::Transition& transition) {
  reader.Read("m_ToStateId", transition.m_ToStateId);
  reader.Read("m_IsImmediate", transition.m_IsImmediate);
  reader.Read("m_Conditions", transition.m_Conditions);
}

void ReadAsset(const engine::AssetReader& reader, FsmFlow::State& state) {
  reader.Read("m_Name", state.m_Name);
  reader.Read("m_Type", state.m_Type);
  reader.Read("m_Data", state.m_Data);
  reader.Read("m_Datas", state.m_Datas);
  reader.Read("m_Transitions", state.m_Transitions);
  // The parent is a position in the flow's list of state assets, so reordering that list changes
  // its meaning.
  reader.Read("m_ParentStateIndex", state.m_ParentStateIndex);
}

}  // namespace vemlo
