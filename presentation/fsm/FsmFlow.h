#pragma once
// A flow of the data-driven state machine: an authored data asset listing its states (as state
// assets; a state's index in that list is its id and state 0 is the initial one), the transitions
// out of each state with their conditions, the flow's own parameters, and the parameter packs whose
// parameters it uses as globals. The state machine controller (FsmController) reads it and never
// changes it; each controller works on copies of its parameters (FsmFlowRuntime).
//
// Authored flows keep these invariants, which the controller relies on (a broken flow makes its
// frame call fail with an out-of-range error): at least one state; every target id names a state of
// the same flow; every local parameter id indexes the flow's parameters; a GHOST has a transition.
//
// In a file (see engine/assets/DataAssets.h), state assets and packs are references: a path, or an
// object written in place with its "$type"; enumerations are their integers:
//   {"$type": "FsmFlow", "m_Tag": "title",
//    "m_Parameters": [{"m_Name": "Next", "m_Type": 3}],
//    "m_StateAssets": [{"$type": "FsmStateAsset", "m_State": {"m_Name": "Title", "m_Transitions": [
//        {"m_ToStateId": 1, "m_Conditions": [{"m_ParameterId": 0, "m_BoolValue": true}]}]}}, ...]}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/DataAsset.h"
#include "presentation/fsm/FsmConditionEventHandler.h"
#include "presentation/fsm/FsmStateData.h"

namespace vemlo {

class FsmController;
class FsmParameterPack;
class FsmStateAsset;

class FsmFlow : public engine::DataAsset {
 public:
  enum class E_PARAMETER_TYPE : std::int32_t { INT = 0, FLOAT = 1, BOOL = 2, TRIGGER = 3, TIME = 4, TIME_UNSCALE = 5, CALLBACK = 6 };
  enum class E_EVALUETE_TYPE : std::int32_t { EQUAL = 0, NOT = 1, LESS = 2, LESS_EQUAL = 3, GREATER = 4, GREATER_EQUAL = 5 };
  enum class E_STATE_TYPE : std::int32_t { NORMAL = 0, GHOST = 1, ANY = 2, EXTERNAL = 3 };
  // Authoring vocabulary only: nothing reads these at run time.
  enum class E_AUTOMATION_TYPE : std::int32_t {
    VALUE_CHANGE = 0,
    VALUE_PLUS = 1,
    VALUE_MINUS = 2,
    TIME_PLUS = 3,
    TIME_MINUS = 4,
    TIME_UNSCALE_PLUS = 5,
    TIME_UNSCALE_MINUS = 6,
  };
  enum class E_STATE_COLOR : std::int32_t { BLUE = 0, CYAN = 1, GREEN = 2, YELLOW = 3 };

  static constexpr int INVALID_INDEX = -1;
  static inline const std::string INVALID_TEXT;

  using ConditionEventHandler = FsmConditionEventHandler;

  // A named value. Parameters are shared objects: a controller's caches key on the object itself.
  struct Parameter {
    std::string m_Name;
    E_PARAMETER_TYPE m_Type = E_PARAMETER_TYPE::INT;
    bool m_BoolValue = false;             // BOOL and TRIGGER
    std::int32_t m_IntValue = 0;          // INT
    float m_FloatValue = 0.0f;            // FLOAT; seconds of TIME and TIME_UNSCALE
    ConditionEventHandler m_CallbackFunction;  // CALLBACK; empty = none
    // INVALID_INDEX: holds its own value; else the flow (in the controller's list) whose
    // same-named parameter this one stands for.
    std::int32_t m_ReferenceIndex = INVALID_INDEX;

    // A new parameter with every field copied; the callback's functions are shared.
    [[nodiscard]] std::shared_ptr<Parameter> Copy() const { return std::make_shared<Parameter>(*this); }
  };

  // One test of a transition: a parameter (local by index, or global by name) against a value.
  struct Condition {
    std::int32_t m_ParameterId = 0;  // INVALID_INDEX: the global parameter m_GlobalParameterName
    std::string m_GlobalParameterName;
    E_EVALUETE_TYPE m_Evaluate = E_EVALUETE_TYPE::EQUAL;
    bool m_BoolValue = false;
    std::int32_t m_IntValue = 0;
    float m_FloatValue = 0.0f;

    [[nodiscard]] bool IsGlobal() const noexcept { return m_ParameterId == INVALID_INDEX; }
  };

  struct Transition {
    std::int32_t m_ToStateId = 0;
    bool m_IsImmediate = false;  // also tested at once when a state is entered or a parameter set
    std::vector<Condition> m_Conditions;  // all must hold; none always holds
  };

  struct State {
    std::string m_Name;
    E_STATE_TYPE m_Type = E_STATE_TYPE::NORMAL;
    std::shared_ptr<FsmStateData> m_Data;
    std::vector<std::shared_ptr<engine::DataAsset>> m_Datas;  // further payloads, not read at run time
    std::vector<Transition> m_Transitions;                    // in evaluation order
    std::int32_t m_ParentStateIndex = INVALID_INDEX;

    [[nodiscard]] static State CreateRootState();
    [[nodiscard]] static State CreateAnyState();
  };

  FsmFlow() = default;

  [[nodiscard]] std::vector<std::shared_ptr<FsmStateAsset>>& GetStateAssets() noexcept { return m_StateAssets; }
  [[nodiscard]] const std::vector<std::shared_ptr<FsmStateAsset>>& GetStateAssets() const noexcept {
    return m_StateAssets;
  }
  [[nodiscard]] const std::vector<std::shared_ptr<FsmParameterPack>>& GetGlobalParameterPacks() const noexcept {
    return m_GlobalParameterPacks;
  }
  void SetGlobalParameterPacks(std::vector<std::shared_ptr<FsmParameterPack>> packs) {
    m_GlobalParameterPacks = std::move(packs);
  }
  void SetTag(std::string tag) { m_Tag = std::move(tag); }
  [[nodiscard]] const std::string& GetTag() const noexcept { return m_Tag; }

  void ReadFields(const engine::AssetReader& reader) override;

  // Authored fields, public like the editor's.
  std::string m_Tag;
  std::vector<State> m_States;  // the editor's list; not read at run time
  std::vector<std::shared_ptr<FsmStateAsset>> m_StateAssets;
  std::vector<std::shared_ptr<FsmParameterPack>> m_GlobalParameterPacks;
  std::vector<std::shared_ptr<Parameter>> m_Parameters;

 private:
  friend class FsmController;
  friend class FsmFlowRuntime;
  // The names the last runtime flow made from this flow copied, for the next one to share.
  std::weak_ptr<const std::vector<std::string>> m_RuntimeNames;

  // The state asset at `index` (true), or null (false) when the index lies outside the list.
  bool TryGetStateAsset(int index, std::shared_ptr<FsmStateAsset>& asset) const;
};

// Authored records, read field by field (engine/assets/AssetReader.h).
void ReadAsset(const engine::AssetReader& reader, FsmFlow::Parameter& parameter);
void ReadAsset(const engine::AssetReader& reader, FsmFlow::Condition& condition);
void ReadAsset(const engine::AssetReader& reader, FsmFlow::Transition& transition);
void ReadAsset(const engine::AssetReader& reader, FsmFlow::State& state);
// A list of parameters as the shared objects flows and packs hold.
void ReadParameters(const engine::AssetReader& reader, std::string_view member,
                    std::vector<std::shared_ptr<FsmFlow::Parameter>>& parameters);

}  // namespace vemlo
