#pragma once
// The hook through which an editor view lists the live state machine controllers.

#include <memory>
#include <vector>

namespace vemlo {

class FsmController;

class IFsmEditor {
 public:
  virtual ~IFsmEditor() = default;
  [[nodiscard]] virtual std::vector<std::shared_ptr<FsmController>> GetFsmControllers() = 0;
};

}  // namespace vemlo
