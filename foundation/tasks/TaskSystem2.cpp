/*
 * Schedules tasks through the ITask interface, using the same walks as TaskSystem but reaching the
 * tasks through ITaskAccess. A task stores the number of its category, and that number is what
 * leads back to the node list holding it, so moves and removals go through ChangeCategory and
 * RemoveFromTaskSystemImmediate. The late-update pass collects first, then deletes, then pools,
 * which keeps the scheduler's own removals out of the walk.
 */
#include "foundation/tasks/TaskSystem2.h"

#include <algorithm>

#include "engine/Component.h"
#include "foundation/tasks/TaskComponent.h"
#include "foundation/tasks/TaskPasses.h"

namespace vemlo {

namespace {

struct ITaskAccess {
  // Returns the list entry by reference, but the walks store it in a local shared_ptr, which keeps
  // the task alive through its hook even if the hook unlists it.
  static const std::shared_ptr<ITask>& Lock(const std::shared_ptr<ITask>& entry) { return entry; }
  static std::vector<std::shared_ptr<ITask>>& Tasks(TaskSystem2::RootNode& node) { return node.Tasks; }
  static E_TASK_STATUS Status(const ITask& task) { return task.TaskStatus(); }
  static void SetStatus(ITask& task, E_TASK_STATUS status) { task.SetTaskStatus(status); }
  static int Tag(const ITask& task) { return task.TaskTag(); }
  // Goes through the virtual Kill, so a task class can override what being killed does.
  static void Kill(ITask& task) { task.Kill(); }
};

}  // namespace

void TaskSystem2::Create(int maxCategory) {
  for (int category = 0; category < maxCategory; ++category) {
    auto node = std::make_shared<RootNode>();
    node->TaskCategory = category;
    m_RootList.push_back(std::move(node));
  }
}

bool TaskSystem2::ValidateTaskCategory(int category) const noexcept {
  return category >= 0 && static_cast<std::size_t>(category) < m_RootList.size();
}

std::shared_ptr<TaskSystem2::RootNode> TaskSystem2::GetRootNode(int category) const {
  if (!ValidateTaskCategory(category)) return nullptr;
  return m_RootList[static_cast<std::size_t>(category)];
}

bool TaskSystem2::AddTask(int category, const std::shared_ptr<ITask>& task, int tag) {
  if (!ValidateTaskCategory(category)) return false;
  if (!task) throw engine::ArgumentNullError("TaskSystem2: the task to add is null");
  ChangeCategory(task, category);
  task->SetTaskTag(tag);
  return true;
}

bool TaskSystem2::DelayAddTask(int category, const std::shared_ptr<ITask>& task, int tag) {
  if (!AddTask(category, task, tag)) return false;
  task->SetTaskStatus(E_TASK_STATUS::SCHEDULED);
  m_ScheduledList.push_back(task);
  return true;
}

void TaskSystem2::ChangeCategory(const std::shared_ptr<ITask>& task, int category) {
  // The old number must still be in place here, since it finds the list to leave. Moving from
  // category 1 to 3 erases the entry from node 1, stores 3 and appends to node 3; re-adding to the
  // same category moves the task to the back.
  RemoveFromTaskSystemImmediate(task);
  const auto node = GetRootNode(category);
  if (!node) return;
  task->SetTaskCategory(category);
  node->Tasks.push_back(task);
}

void TaskSystem2::RemoveFromTaskSystemImmediate(const std::shared_ptr<ITask>& task) {
  if (task->TaskCategory() == INVALID_TASK_CATEGORY) return;
  const auto node = GetRootNode(task->TaskCategory());
  if (!node) return;
  const auto it = std::find(node->Tasks.begin(), node->Tasks.end(), task);
  // The number outlives membership, so a task that has already left, such as a pooled one, is
  // simply not found.
  if (it != node->Tasks.end()) node->Tasks.erase(it);
}

void TaskSystem2::TaskUpdate() { internal::RunUpdatePass<ITaskAccess>(m_RootList, m_ScheduledList); }

void TaskSystem2::TaskLateUpdate() {
  internal::RunLateUpdateWalk<ITaskAccess>(m_RootList, m_DeleteList, m_TmpRemoveList);
  DeleteTask();
  RemoveTaskTemporary();
}

void TaskSystem2::KillAll(int tag) { internal::KillTagged<ITaskAccess>(m_RootList, tag); }

void TaskSystem2::KillAllImmediate(int tag) {
  // CollectTasks appends, so the list has to start empty.
  m_DeleteList.clear();
  KillAll(tag);
  internal::CollectTasks<ITaskAccess>(m_RootList, false, tag, m_DeleteList);
  DeleteTask();
}

void TaskSystem2::FinalizeTaskSystem() {
  m_DeleteList.clear();
  KillAll(0);
  internal::CollectTasks<ITaskAccess>(m_RootList, true, 0, m_DeleteList);
  DeleteTask();
}

void TaskSystem2::DeleteTask() {
  // Each task leaves its category before its finaliser runs; a plain task keeps the status KILLED.
  for (std::size_t i = 0; i < m_DeleteList.size(); ++i) {
    const auto task = m_DeleteList[i];
    // The scheduler must unlist the task itself, because the TaskFinalize inherited from
    // StoredTask is empty.
    RemoveFromTaskSystemImmediate(task);
    task->TaskFinalize();
  }
  for (std::size_t i = 0; i < m_DeleteList.size(); ++i) {
    // A plain task gives null here and is just released by the clear below. Component entities are
    // destroyed after the finalisers of the whole batch have run.
    auto* component = dynamic_cast<TaskComponent*>(m_DeleteList[i].get());
    if (component && !component->IsDestroyed()) component->DestroyEntity();
  }
  m_DeleteList.clear();
}

void TaskSystem2::RemoveTaskTemporary() {
  for (std::size_t i = 0; i < m_TmpRemoveList.size(); ++i) {
    const auto task = m_TmpRemoveList[i];
    // Skips a task whose status was changed by a finaliser in DeleteTask after the walk had
    // collected it.
    if (task->TaskStatus() != E_TASK_STATUS::REMOVED_TEMPORARY) continue;
    task->SetTaskStatus(E_TASK_STATUS::POOLED_TEMPORARY);
    // The task keeps its former category number.
    RemoveFromTaskSystemImmediate(task);
  }
  m_TmpRemoveList.clear();
}

}  // namespace vemlo
