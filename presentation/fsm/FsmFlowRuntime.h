#pragma once
// A controller's working copy of one flow: the flow, the tag by which code and other flows address
// it, and copies of the flow's parameters, so one flow asset serves several controllers without
// sharing values.
//
// The copies are kept by parameter index as their names, apart from the rest of each
// (ParameterValue: kind, values, callback, reference), which a frame reads and a name look-up does
// not. The values are one array, made with the runtime flow in the room its
// controller offers (see FsmValueStore) or else on the heap. The names never
// change once copied, so runtime flows made from one flow share one list of them while the flow's
// names stay as they were: a setter by name over many controllers reads one list, not one each.
// Parameters() gives the copies back as parameters.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "presentation/fsm/FsmFlow.h"
#include "presentation/fsm/FsmValueStore.h"

namespace vemlo {

class FsmFlowRuntime {
 public:
  // A parameter but its name, with the fields under their names; 24 bytes. The kind is kept in a
  // byte: a kind outside the enumeration (which the controller treats as no kind at all, whatever
  // its value) is kept as kOtherKind, and the runtime flow remembers the value for Parameters().
  struct ParameterValue {
    static constexpr auto kOtherKind = static_cast<vemlo::FsmFlow::E_PARAMETER_TYPE>(-1);

    vemlo::FsmFlow::E_PARAMETER_TYPE m_Type : 8 = vemlo::FsmFlow::E_PARAMETER_TYPE::INT;
    bool m_BoolValue = false;
    std::int32_t m_IntValue = 0;
    float m_FloatValue = 0.0f;
    std::int32_t m_ReferenceIndex = vemlo::FsmFlow::INVALID_INDEX;
    vemlo::FsmFlow::ConditionEventHandler m_CallbackFunction;

    ParameterValue() = default;
    explicit ParameterValue(const vemlo::FsmFlow::Parameter& parameter)
        : m_Type(IsKind(parameter.m_Type) ? parameter.m_Type : kOtherKind),
          m_BoolValue(parameter.m_BoolValue),
          m_IntValue(parameter.m_IntValue),
          m_FloatValue(parameter.m_FloatValue),
          m_ReferenceIndex(parameter.m_ReferenceIndex),
          m_CallbackFunction(parameter.m_CallbackFunction) {}
    // The parameter of that name with these fields.
    [[nodiscard]] vemlo::FsmFlow::Parameter WithName(std::string name) const;
    [[nodiscard]] static constexpr bool IsKind(vemlo::FsmFlow::E_PARAMETER_TYPE type) noexcept {
      return static_cast<std::int32_t>(type) >= 0 && static_cast<std::int32_t>(type) <= 6;
    }
  };

  // An immutable list of names, shared by the copies made from one asset.
  using SharedNames = std::shared_ptr<const std::vector<std::string>>;
  // The names of `parameters` (empty for a null one): the list `last` holds when it still matches,
  // else a new one, which `last` then holds. An asset keeps `last` for the copies made from it.
  [[nodiscard]] static SharedNames ShareNames(const std::vector<std::shared_ptr<vemlo::FsmFlow::Parameter>>& parameters,
                                              std::weak_ptr<const std::vector<std::string>>& last);

  // A null flow leaves the tag empty and the parameters empty. The copies go into `room` when they
  // fit; the room must outlive this runtime flow.
  explicit FsmFlowRuntime(std::shared_ptr<vemlo::FsmFlow> flow, internal::FsmValueStore* room = nullptr);
  ~FsmFlowRuntime();
  FsmFlowRuntime(const FsmFlowRuntime&) = delete;
  FsmFlowRuntime& operator=(const FsmFlowRuntime&) = delete;

  std::string Tag;

  // The copies as parameters, in the flow's order (read only: changing one changes no copy).
  [[nodiscard]] std::vector<vemlo::FsmFlow::Parameter> Parameters() const;
  [[nodiscard]] std::size_t ParameterCount() const noexcept { return m_Count; }
  [[nodiscard]] ParameterValue& Value(std::size_t index) noexcept { return m_Values[index]; }
  // The values by index, for a reader that keeps where they are (they never move).
  [[nodiscard]] std::span<ParameterValue> Values() noexcept { return {m_Values, m_Count}; }
  [[nodiscard]] const std::vector<std::string>& Names() const noexcept { return *m_Names; }
  [[nodiscard]] const std::shared_ptr<vemlo::FsmFlow>& FsmFlow() const noexcept { return m_FsmFlow; }

 private:
  ParameterValue* m_Values = nullptr;  // in the room offered, or m_HeapValues
  std::vector<std::pair<std::size_t, vemlo::FsmFlow::E_PARAMETER_TYPE>> m_OtherKinds;  // index, kind as authored
  std::size_t m_Count = 0;
  std::unique_ptr<ParameterValue[]> m_HeapValues;
  SharedNames m_Names;
  std::shared_ptr<vemlo::FsmFlow> m_FsmFlow;
};

static_assert(sizeof(FsmFlowRuntime::ParameterValue) == 24, "parameter values 24 bytes apart");

}  // namespace vemlo
