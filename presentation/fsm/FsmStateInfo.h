#pragma once
// What a state query answers: a state's id, the targets of its transitions, its flow, its name and
// its payload. The invalid info is { -1, null, -1, null, null }.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presentation/fsm/FsmStateData.h"

namespace vemlo {

struct FsmStateInfo {
  int m_StateIndex = -1;
  // The m_ToStateId of each transition, in order; none for the invalid info.
  std::optional<std::vector<int>> m_ConnectingStateIndexList;
  int m_FlowIndex = -1;
  std::optional<std::string> m_Name;  // none for the invalid info
  std::shared_ptr<FsmStateData> m_Action;

  [[nodiscard]] bool IsValid() const noexcept { return m_StateIndex != -1; }
};

}  // namespace vemlo
