#pragma once
// A controller's working copy of one flow: the flow, the tag by which code and other flows address
// it, and copies of the flow's parameters, so one flow asset serves several controllers without
// sharing values.
//
// The copies are kept by parameter index as their names, apart from the rest of each
// (ParameterValue: kind, values, callback, reference), which a frame reads and a name look-up does
// not. Each ParameterValue is a small block of its own, made one after the other: measured with
// bench/fsm_controller.cpp, a frame over 100,000 controllers read them as fast as from one array and
// did not slow down three- to fivefold in the heap layouts where one array did. Parameters() gives
// the copies back as parameters.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "presentation/fsm/FsmFlow.h"

namespace vemlo {

class FsmFlowRuntime {
 public:
  // A parameter but its name, with the fields under their names.
  struct ParameterValue {
    vemlo::FsmFlow::E_PARAMETER_TYPE m_Type = vemlo::FsmFlow::E_PARAMETER_TYPE::INT;
    bool m_BoolValue = false;
    std::int32_t m_IntValue = 0;
    float m_FloatValue = 0.0f;
    vemlo::FsmFlow::ConditionEventHandler m_CallbackFunction;
    std::int32_t m_ReferenceIndex = vemlo::FsmFlow::INVALID_INDEX;

    ParameterValue() = default;
    explicit ParameterValue(const vemlo::FsmFlow::Parameter& parameter)
        : m_Type(parameter.m_Type),
          m_BoolValue(parameter.m_BoolValue),
          m_IntValue(parameter.m_IntValue),
          m_FloatValue(parameter.m_FloatValue),
          m_CallbackFunction(parameter.m_CallbackFunction),
          m_ReferenceIndex(parameter.m_ReferenceIndex) {}
    // The parameter of that name with these fields.
    [[nodiscard]] vemlo::FsmFlow::Parameter WithName(std::string name) const;
  };

  // A null flow leaves the tag empty and the parameters empty.
  explicit FsmFlowRuntime(std::shared_ptr<vemlo::FsmFlow> flow);
  FsmFlowRuntime(const FsmFlowRuntime&) = delete;
  FsmFlowRuntime& operator=(const FsmFlowRuntime&) = delete;

  std::string Tag;

  // The copies as parameters, in the flow's order (read only: changing one changes no copy).
  [[nodiscard]] std::vector<vemlo::FsmFlow::Parameter> Parameters() const;
  [[nodiscard]] std::size_t ParameterCount() const noexcept { return m_Values.size(); }
  [[nodiscard]] ParameterValue& Value(std::size_t index) noexcept { return *m_Values[index]; }
  // The blocks of the values by index, for a reader that keeps where they are.
  [[nodiscard]] std::span<const std::unique_ptr<ParameterValue>> ValueBlocks() const noexcept { return m_Values; }
  [[nodiscard]] const std::vector<std::string>& Names() const noexcept { return m_Names; }
  [[nodiscard]] const std::shared_ptr<vemlo::FsmFlow>& FsmFlow() const noexcept { return m_FsmFlow; }

 private:
  std::vector<std::unique_ptr<ParameterValue>> m_Values;
  std::vector<std::string> m_Names;
  std::shared_ptr<vemlo::FsmFlow> m_FsmFlow;
};

}  // namespace vemlo
