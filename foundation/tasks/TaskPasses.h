#pragma once
// The category walks that TaskSystem and TaskSystem2 share. `Access` says how a scheduler reaches a
// node's task list, a listed task and its status; the walks themselves are the same for both.
//
// Every walk goes by index and reads the counts again before every step: a hook may add tasks behind
// the current position (visited in the same pass) or remove tasks in front of it (the later ones shift
// down, so one is skipped for that pass).

#include <vector>

#include "foundation/tasks/TaskStatus.h"

namespace vemlo::internal {

template <class Access, class Node, class Entry>
void RunUpdatePass(const std::vector<Node>& nodes, std::vector<Entry>& scheduled) {
  for (std::size_t i = 0; i < scheduled.size(); ++i) {
    const auto task = Access::Lock(scheduled[i]);
    if (task && Access::Status(*task) == E_TASK_STATUS::SCHEDULED) Access::SetStatus(*task, E_TASK_STATUS::STANDBY);
  }
  scheduled.clear();

  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node node = nodes[i];  // a hook may drop the scheduler's hold on it
    auto& tasks = Access::Tasks(*node);
    for (std::size_t j = 0; j < tasks.size(); ++j) {
      const auto task = Access::Lock(tasks[j]);
      if (!task) continue;
      const E_TASK_STATUS status = Access::Status(*task);
      if (status == E_TASK_STATUS::STANDBY) {
        task->TaskInitialize();
        // Whatever the initialiser set, the task is running now.
        Access::SetStatus(*task, E_TASK_STATUS::UPDATE);
        if (Access::Status(*task) == E_TASK_STATUS::UPDATE) task->TaskUpdate();
      } else if (status == E_TASK_STATUS::UPDATE) {
        task->TaskUpdate();
      }
    }
  }
}

// Late-updates the running tasks and collects the killed and the temporarily removed ones.
template <class Access, class Node, class Entry>
void RunLateUpdateWalk(const std::vector<Node>& nodes, std::vector<Entry>& deleteList, std::vector<Entry>& tmpRemoveList) {
  deleteList.clear();
  tmpRemoveList.clear();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node node = nodes[i];
    auto& tasks = Access::Tasks(*node);
    for (std::size_t j = 0; j < tasks.size(); ++j) {
      const Entry entry = tasks[j];
      const auto task = Access::Lock(entry);
      if (!task) continue;
      if (Access::Status(*task) == E_TASK_STATUS::UPDATE) task->TaskLateUpdate();
      // The hook may have changed the status: read it again for each list.
      if (Access::Status(*task) == E_TASK_STATUS::KILLED) deleteList.push_back(entry);
      if (Access::Status(*task) == E_TASK_STATUS::REMOVED_TEMPORARY) tmpRemoveList.push_back(entry);
    }
  }
}

// Kills the tasks with the tag, or every task for tag 0.
template <class Access, class Node>
void KillTagged(const std::vector<Node>& nodes, int tag) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node node = nodes[i];
    auto& tasks = Access::Tasks(*node);
    for (std::size_t j = 0; j < tasks.size(); ++j)
      if (const auto task = Access::Lock(tasks[j]); task && (tag == 0 || Access::Tag(*task) == tag)) Access::Kill(*task);
  }
}

// Appends to `out` every listed task, or those whose tag equals `tag`.
template <class Access, class Node, class Entry>
void CollectTasks(const std::vector<Node>& nodes, bool everyTag, int tag, std::vector<Entry>& out) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node node = nodes[i];
    auto& tasks = Access::Tasks(*node);
    for (std::size_t j = 0; j < tasks.size(); ++j) {
      const Entry entry = tasks[j];
      if (const auto task = Access::Lock(entry); task && (everyTag || Access::Tag(*task) == tag)) out.push_back(entry);
    }
  }
}

}  // namespace vemlo::internal
