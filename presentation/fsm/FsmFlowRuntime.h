#pragma once
// A controller's working copy of one flow: the flow, the tag by which code and other flows address
// it, and copies of the flow's parameters, so one flow asset serves several controllers without
// sharing values.

#include <memory>
#include <string>
#include <vector>

#include "presentation/fsm/FsmFlow.h"

namespace vemlo {

class FsmFlowRuntime {
 public:
  // A null flow leaves the tag empty and the parameters empty.
  explicit FsmFlowRuntime(std::shared_ptr<vemlo::FsmFlow> flow);

  std::string Tag;

  [[nodiscard]] const std::vector<std::shared_ptr<vemlo::FsmFlow::Parameter>>& Parameters() const noexcept {
    return m_Parameters;
  }
  [[nodiscard]] const std::shared_ptr<vemlo::FsmFlow>& FsmFlow() const noexcept { return m_FsmFlow; }

 private:
  std::vector<std::shared_ptr<vemlo::FsmFlow::Parameter>> m_Parameters;
  std::shared_ptr<vemlo::FsmFlow> m_FsmFlow;
};

}  // namespace vemlo
