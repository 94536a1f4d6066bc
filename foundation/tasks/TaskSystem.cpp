/*
 * Steps component tasks through their lifecycle, with the shared walks reaching them through
 * TaskAccess. An added task joins a node's list, update passes initialise and update it, and the
 * late-update pass gathers killed and temporarily removed tasks into work lists that are processed
 * once the walk is over. Those work lists are members shared between methods, so they are emptied
 * before being refilled and again after use.
 */
#include "foundation/tasks/TaskSystem.h"

#include "engine/World.h"
#include "foundation/tasks/TaskPasses.h"

namespace vemlo {

namespace {

struct TaskAccess {
  static std::shared_ptr<Task> Lock(const engine::Ref<Task>& entry) { return entry.Lock(); }
  static std::vector<engine::Ref<Task>>& Tasks(TaskRootNode& node) { return node.m_Tasks; }
  static E_TASK_STATUS Status(const Task& task) { return task.GetStatus(); }
  static void SetStatus(Task& task, E_TASK_STATUS status) { task.SetStatus(status); }
  static int Tag(const Task& task) { return task.GetTag(); }
  static void Kill(Task& task) { task.SetStatus(E_TASK_STATUS::KILLED); }
};

}  // namespace

void TaskSystem::Create(int maxCategory) {
  for (int category = 0; category < maxCategory; ++category) {
    auto node = std::make_shared<RootNode>();
    node->m_Category = category;
    m_RootList.push_back(std::move(node));
  }
}

std::shared_ptr<TaskSystem::RootNode> TaskSystem::GetRootNode(int category) const {
  if (category < 0 || static_cast<std::size_t>(category) >= m_RootList.size()) return nullptr;
  return m_RootList[static_cast<std::size_t>(category)];
}

bool TaskSystem::AddTask(int category, const engine::Ref<Task>& task, int tag) {
  // The category is checked first, so an invalid one gives false even for an empty task, where a
  // valid one throws.
  if (!GetRootNode(category)) return false;
  if (task.IsEmpty()) throw engine::ArgumentNullError("TaskSystem: the task to add is empty");
  task->ChangeCategory(category);
  task->SetTag(tag);
  return true;
}

bool TaskSystem::DelayAddTask(int category, const engine::Ref<Task>& task, int tag) {
  if (!AddTask(category, task, tag) || !task) return false;
  // The task is already listed, but the walk passes over SCHEDULED. When added from an update hook
  // it waits for the next pass, because the current one has already promoted its scheduled tasks
  // and cleared the list.
  task->SetStatus(E_TASK_STATUS::SCHEDULED);
  m_ScheduledList.push_back(task);
  return true;
}

void TaskSystem::TaskUpdate() { internal::RunUpdatePass<TaskAccess>(m_RootList, m_ScheduledList); }

void TaskSystem::TaskLateUpdate() {
  internal::RunLateUpdateWalk<TaskAccess>(m_RootList, m_DeleteList, m_TmpRemoveList);
  DeleteTask();
  RemoveTaskTemporary();
}

void TaskSystem::KillAll(int tag) { internal::KillTagged<TaskAccess>(m_RootList, tag); }

void TaskSystem::KillAllImmediate(int tag) {
  m_DeleteList.clear();
  KillAll(tag);
  // Plain equality: with 0 only the tasks tagged 0 go at once; the others killed above wait for the
  // next late-update pass.
  internal::CollectTasks<TaskAccess>(m_RootList, false, tag, m_DeleteList);
  DeleteTask();
}

void TaskSystem::FinalizeTaskSystem() {
  m_DeleteList.clear();
  KillAll(0);
  // With everyTag true, the tag argument 0 is not compared.
  internal::CollectTasks<TaskAccess>(m_RootList, true, 0, m_DeleteList);
  DeleteTask();
}

void TaskSystem::DeleteTask() {
  // Finalise every task first (the base hook leaves the category), then destroy the entities.
  for (std::size_t i = 0; i < m_DeleteList.size(); ++i)
    if (const auto task = m_DeleteList[i].Lock()) task->TaskFinalize();
  for (std::size_t i = 0; i < m_DeleteList.size(); ++i) {
    const auto task = m_DeleteList[i].Lock();
    if (!task || task->GetStatus() == E_TASK_STATUS::DESTROYED) continue;
    // Set before the entity is destroyed, so that Task::OnDestroyed does not finalise the task
    // again.
    task->SetStatus(E_TASK_STATUS::DESTROYED);
    task->GetWorld().Destroy(task->EntityRef());
  }
  m_DeleteList.clear();
}

void TaskSystem::RemoveTaskTemporary() {
  for (std::size_t i = 0; i < m_TmpRemoveList.size(); ++i) {
    const auto task = m_TmpRemoveList[i].Lock();
    // A finaliser run by DeleteTask may have changed the status since the walk collected the task;
    // it is then left alone here.
    if (!task || task->GetStatus() != E_TASK_STATUS::REMOVED_TEMPORARY) continue;
    task->SetStatus(E_TASK_STATUS::POOLED_TEMPORARY);
    task->RemoveFromTaskSystemImmediate();
  }
  m_TmpRemoveList.clear();
}

}  // namespace vemlo
