#include "foundation/scheduling/PriorityTaskGroup.h"

#include <algorithm>

#include "engine/threading/CurrentThread.h"

namespace vemlo {

namespace {
// Chains live all over the heap: fetching a chain a few entries ahead hides most of the wait for
// memory when a group runs thousands of them. Eight entries because a fetch from memory lasts
// roughly as long as eight short steps: fewer leave part of the wait showing, many more only push
// lines out of the cache before they are used. The running pass fetches each task twice as far
// ahead, since the address of the routine it steps is read from the task itself.
constexpr std::size_t kPrefetchDistance = 8;
}  // namespace

PriorityTaskGroup::~PriorityTaskGroup() {
  // A chain's tasks keep their root alive until it starts (see PriorityTaskBase), and so do the
  // tasks behind a sub-task, which never starts as a root; without the group nothing will run them
  // to their end, and they would keep each other for ever.
  for (const auto& [priority, level] : Tasks)
    for (const auto& root : level) root->LetGoOfRoot();
}

internal::PassFlag PriorityTaskGroup::EnterPass() {
  if (m_InPass)
    throw engine::InvalidOperationError(
        "This priority-task group is already in a pass, stepping its chains; a second pass of it from inside the first is refused.");
  return internal::PassFlag(m_InPass);
}

void PriorityTaskGroup::AppendRoot(const std::shared_ptr<PriorityTaskBase>& root, int priority) {
  engine::DebugCheckMainThread("PriorityTaskGroup::AddTask");
  if (!root)
    throw engine::InvalidOperationError(
        "The first task of this chain no longer exists; keep it alive until the chain is registered.");
  Tasks[priority].push_back(root);
}

void PriorityTaskGroup::RunningPhase() {
  m_RunningFloor = INT_MAX;
  // A step runs handlers, which may add work to this group's levels; the pass guard keeps them from
  // touching the running list. The step still holds the chain it steps, so nothing a handler does
  // can free the task under its own step.
  for (std::size_t i = 0; i < RunningTasks.size(); ++i) {
    // Two stages ahead: first the task, then (once the task is in cache) the routine it steps.
    if (i + 2 * kPrefetchDistance < RunningTasks.size()) {
      const auto* ahead = reinterpret_cast<const char*>(RunningTasks[i + 2 * kPrefetchDistance].m_TaskBase.get());
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);  // a task spans more than one 64-byte cache line
    }
    if (i + kPrefetchDistance < RunningTasks.size()) {
      if (const void* work = RunningTasks[i + kPrefetchDistance].m_TaskBase->m_HotWork) __builtin_prefetch(work);
    }
    const std::shared_ptr<PriorityTaskBase> task = RunningTasks[i].m_TaskBase;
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
    // Nothing in the scan runs user code (starting a root only prepares its run), so the level
    // cannot change under the walk except by the walk itself.
    for (std::size_t index = 0; index < level.size();) {
      if (index + kPrefetchDistance < level.size()) __builtin_prefetch(level[index + kPrefetchDistance].get());
      const std::shared_ptr<PriorityTaskBase>& root = level[index];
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
