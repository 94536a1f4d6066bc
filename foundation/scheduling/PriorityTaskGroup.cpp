#include "foundation/scheduling/PriorityTaskGroup.h"

#include <algorithm>

#include "engine/threading/CurrentThread.h"

namespace vemlo {

void PriorityTaskGroup::AppendRoot(const std::shared_ptr<PriorityTaskBase>& root, int priority) {
  engine::DebugCheckMainThread("PriorityTaskGroup::AddTask");
  if (!root)
    throw engine::InvalidOperationError(
        "The first task of this chain no longer exists; keep it alive until the chain is registered.");
  Tasks[priority].push_back(root);
}

void PriorityTaskGroup::RunningPhase() {
  m_RunningFloor = INT_MAX;
  // By index: a chain's step runs handlers, which may register more work with this group.
  for (std::size_t i = 0; i < RunningTasks.size(); ++i) {
    const auto task = RunningTasks[i].m_TaskBase;  // alive for the whole step
    const int priority = RunningTasks[i].m_Priority;
    if (task->RunNext()) {
      m_RunningFloor = std::min(m_RunningFloor, priority);
      continue;
    }
    RunningTasks.erase(RunningTasks.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void PriorityTaskGroup::StartPhase() {
  for (auto& [priority, level] : Tasks) {
    if (level.empty()) continue;
    if (!ScanLevel(priority, level)) return;
  }
}

bool PriorityTaskGroup::ScanLevel(int priority, std::vector<std::shared_ptr<PriorityTaskBase>>& level) {
  const auto limited = [&] {
    return priority >= m_RunningFloor && static_cast<int>(RunningTasks.size()) >= PararelExecuteNum;
  };
  for (;;) {
    const std::size_t total = level.size();
    std::size_t walked = 0;
    for (std::size_t index = 0; index < level.size();) {
      const auto root = level[index];
      ++walked;
      if (root->IsDone()) {
        level.erase(level.begin() + static_cast<std::ptrdiff_t>(index));
        break;
      }
      if (root->IsTaskStarted()) {
        ++index;
        continue;
      }
      if (limited()) break;
      if (!root->RunInitial()) {
        level.erase(level.begin() + static_cast<std::ptrdiff_t>(index));
        break;
      }
      RunningTasks.emplace_back(priority, root);
      ++index;
    }
    // A walk that ended early on a removal starts again from the top while roots may still start.
    const bool may_start = priority < m_RunningFloor || static_cast<int>(RunningTasks.size()) < PararelExecuteNum;
    if (!(walked < total && may_start)) break;
  }
  return priority < 0 || level.empty();
}

}  // namespace vemlo
