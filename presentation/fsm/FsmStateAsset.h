/*
 * Wraps one FsmFlow::State as a data asset, so that a flow can refer to its states by shared
 * pointer. The accessors reach straight into the single m_State record, and loading fills that
 * same record.
 */
#pragma once
// One state of a flow, as its own data asset (a flow lists its states as these).

#include <memory>
#include <string>
#include <vector>

#include "presentation/fsm/FsmFlow.h"

namespace vemlo {

class FsmStateAsset : public engine::DataAsset {
 public:
  FsmStateAsset() = default;
  explicit FsmStateAsset(FsmFlow::State state) : m_State(std::move(state)) {}

  [[nodiscard]] const std::string& GetName() const noexcept { return m_State.m_Name; }
  void SetName(std::string name) { m_State.m_Name = std::move(name); }
  [[nodiscard]] FsmFlow::E_STATE_TYPE GetType() const noexcept { return m_State.m_Type; }
  [[nodiscard]] const std::shared_ptr<FsmStateData>& GetData() const noexcept { return m_State.m_Data; }
  void SetData(std::shared_ptr<FsmStateData> data) { m_State.m_Data = std::move(data); }
  [[nodiscard]] std::vector<std::shared_ptr<engine::DataAsset>>& GetDatas() noexcept { return m_State.m_Datas; }
  // Gives the asset's own list, not a copy: edits show at once for every flow that shares this
  // asset, and adding entries can invalidate references into it.
  [[nodiscard]] std::vector<FsmFlow::Transition>& GetTransitions() noexcept { return m_State.m_Transitions; }
  [[nodiscard]] const std::vector<FsmFlow::Transition>& GetTransitions() const noexcept {
    return m_State.m_Transitions;
  }
  // The index is meaningful only within the flow that lists this state; -1 means no parent.
  [[nodiscard]] int GetParentStateIndex() const noexcept { return m_State.m_ParentStateIndex; }

  void ReadFields(const engine::AssetReader& reader) override {
    DataAsset::ReadFields(reader);
    // The state is one nested record under "m_State", not spread over the asset's own fields.
    reader.Read("m_State", m_State);
  }

  FsmFlow::State m_State;

 private:
  void SetParentStateIndex(int index) noexcept { m_State.m_ParentStateIndex = index; }
};

}  // namespace vemlo
