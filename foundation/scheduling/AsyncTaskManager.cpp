#include "foundation/scheduling/AsyncTaskManager.h"

#include "engine/World.h"
#include "engine/threading/CurrentThread.h"
#include "foundation/scheduling/PriorityTaskManager.h"

namespace vemlo {

std::shared_ptr<AsyncTaskManager::GroupToken> AsyncTaskManager::RegisterTaskGroup(std::shared_ptr<PriorityTaskGroup> group) {
  engine::DebugCheckMainThread("AsyncTaskManager::RegisterTaskGroup");
  if (!group) throw engine::ArgumentNullError("The group to register cannot be null.");
  m_TaskGroups->Add(group);
  return std::make_shared<GroupToken>(m_TaskGroups, std::move(group), [](const std::shared_ptr<PriorityTaskGroup>&) {
    if (const auto pump = AsyncTaskManager::GetInstance().Lock()) pump->m_TaskGroupsModefied = true;
  });
}

void AsyncTaskManager::AddTask(std::shared_ptr<AsyncTask> task) {
  engine::DebugCheckMainThread("AsyncTaskManager::AddTask");
  if (!task) throw engine::ArgumentNullError("The wrapper to poll cannot be null.");
  if (!task->m_Task) throw engine::ArgumentError("A wrapper without a platform task has nothing to poll.");
  m_AsyncTasks.push_back(std::move(task));
}

void AsyncTaskManager::OnFirstFrame() {
  // The manager made on first use; a disposed one is not brought back behind its owner's back.
  const auto manager = PriorityTaskManager::GetInstance();
  if (!manager)
    throw engine::InvalidOperationError(
        "AsyncTaskManager's first frame: the PriorityTaskManager has been disposed, so there is no default group to register.");
  m_defaultTaskDispose = RegisterTaskGroup(manager->DefaultTaskGroup());
}

void AsyncTaskManager::Destroy() {
  if (m_defaultTaskDispose) m_defaultTaskDispose->Dispose();
  if (const auto manager = PriorityTaskManager::GetInstance()) manager->Dispose();
}

bool AsyncTaskManager::ServesGroupInPass() const {
  for (std::size_t g = 0; g < m_TaskGroups->Count(); ++g)
    if ((*m_TaskGroups)[g]->IsInPass()) return true;
  return false;
}

void AsyncTaskManager::FrameUpdate() {
  engine::DebugCheckMainThread("AsyncTaskManager::FrameUpdate");
  if (m_InPass) return;
  // Asked for from a handler inside another pump's pass over a group this pump serves too: that
  // group would be entered again under its own step.
  if (ServesGroupInPass())
    throw engine::InvalidOperationError(
        "AsyncTaskManager::FrameUpdate: a priority-task group it serves is in another pump's pass; this pass is refused.");
  const internal::PassFlag pass(m_InPass);
  const auto keep_alive = engine::RefTo(this).Lock();  // a handler may destroy the pump's entity
  m_TaskGroupsModefied = false;
  ServeWrappers();
  ServeGroups();
}

void AsyncTaskManager::ServeWrappers() {
  const float scaled_delta_time = GetWorld().GetTime().FrameStep();
  for (std::size_t i = m_AsyncTasks.size(); i-- > 0;) {
    const auto wrapper = m_AsyncTasks[i];
    if (wrapper->IsTaskCompleted()) {
      wrapper->Finish();
      // Handlers may only append, so index i still names this wrapper.
      m_AsyncTasks.erase(m_AsyncTasks.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    wrapper->CountTimeout(scaled_delta_time);
  }
}

void AsyncTaskManager::ServeGroups() {
  const auto groups = m_TaskGroups;
  const std::size_t count = groups->Count();
  for (std::size_t g = 0; g < count && g < groups->Count(); ++g) {
    const auto group = (*groups)[g];  // alive for its whole turn, even if its token is disposed
    const auto pass = group->EnterPass();
    group->RunningPhase();
    if (m_TaskGroupsModefied) return;
    group->StartPhase();
    if (m_TaskGroupsModefied) return;
  }
}

}  // namespace vemlo
