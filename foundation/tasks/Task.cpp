/*
 * Keeps a task's entry in a node's list and its back link m_Root in step: joining sets both, and
 * leaving clears both.
 */
#include "foundation/tasks/Task.h"

#include <algorithm>

#include "foundation/tasks/TaskSystem.h"

namespace vemlo {

void Task::TaskFinalize() { RemoveFromTaskSystemImmediate(); }

void Task::ChangeCategory(int category) {
  // Leaving first avoids a second listing, and the task ends in no category if a check below
  // fails.
  RemoveFromTaskSystemImmediate();
  const auto system = TaskSystem::GetInstance().Lock();
  if (!system) return;
  const auto node = system->GetRootNode(category);
  if (!node) return;
  node->m_Tasks.push_back(engine::RefTo(this));
  m_Root = node;
}

void Task::RemoveFromTaskSystem() { RemoveFromTaskSystemImmediate(); }

void Task::RemoveFromTaskSystemImmediate() {
  if (const auto node = m_Root.lock()) {
    auto& tasks = node->m_Tasks;
    const auto it = std::find_if(tasks.begin(), tasks.end(), [this](const engine::Ref<Task>& t) { return t.Lock().get() == this; });
    if (it != tasks.end()) tasks.erase(it);
  }
  m_Root.reset();
}

void Task::OnDestroyed() {
  // TaskSystem::DeleteTask sets DESTROYED after finalising, so the hook does not run twice.
  if (m_Status != E_STATUS::DESTROYED) TaskFinalize();
}

}  // namespace vemlo
