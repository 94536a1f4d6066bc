#pragma once
// Owns the default priority-task group (parallel limit 128) and forwards group registrations to the
// registered pump, which must exist.

#include <memory>

#include "foundation/scheduling/AsyncTaskManager.h"
#include "foundation/scheduling/PriorityTaskGroup.h"
#include "foundation/singletons/SingletonCS.h"

namespace vemlo {

class PriorityTaskManager final : public SingletonCS<PriorityTaskManager> {
 public:
  static constexpr int kDefaultParallelLimit = 128;

  PriorityTaskManager() : m_DefaultTaskGroup(std::make_shared<PriorityTaskGroup>(kDefaultParallelLimit)) {}

  [[nodiscard]] const std::shared_ptr<PriorityTaskGroup>& DefaultTaskGroup() const noexcept { return m_DefaultTaskGroup; }

  std::shared_ptr<AsyncTaskManager::GroupToken> RegisterTaskGroup(std::shared_ptr<PriorityTaskGroup> group) {
    return AsyncTaskManager::GetInstance()->RegisterTaskGroup(std::move(group));
  }

 protected:
  void OnDispose() override {}

 private:
  std::shared_ptr<PriorityTaskGroup> m_DefaultTaskGroup;
};

}  // namespace vemlo
