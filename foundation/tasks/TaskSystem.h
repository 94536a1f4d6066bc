#pragma once
// Runs scene-component tasks grouped in numbered categories, through the update and late-update passes
// its owner calls once per frame. Passes walk by index and read the counts again before every step, so
// a task may add, move or kill tasks from inside its hooks. No pass guards the hooks: an exception
// leaves the pass at once.

#include <memory>
#include <vector>

#include "engine/Object.h"
#include "foundation/singletons/Singleton.h"
#include "foundation/tasks/Task.h"

namespace vemlo {

// One category of a TaskSystem.
struct TaskRootNode {
  std::vector<engine::Ref<Task>> m_Tasks;
  int m_Category = 0;
};

class TaskSystem : public Singleton<TaskSystem> {
 public:
  using RootNode = TaskRootNode;

  // Appends maxCategory categories numbered 0 … maxCategory − 1 (their own numbering starts at 0 again
  // on a second call; look-ups always go by index).
  void Create(int maxCategory);
  // The node at that index, or null.
  [[nodiscard]] std::shared_ptr<RootNode> GetRootNode(int category) const;
  [[nodiscard]] const std::vector<std::shared_ptr<RootNode>>& GetAllRootNodes() const noexcept { return m_RootList; }

  // Puts the task in the category (of the registered TaskSystem) with the tag, keeping its status.
  // An invalid category returns none and changes nothing.
  template <class T>
  engine::Ref<T> Add(int category, const engine::Ref<T>& task, int tag = 0) {
    return AddTask(category, task, tag) ? task : engine::Ref<T>();
  }
  // As Add, and the task waits as SCHEDULED until the start of the next update pass.
  template <class T>
  engine::Ref<T> DelayAdd(int category, const engine::Ref<T>& task, int tag = 0) {
    return DelayAddTask(category, task, tag) ? task : engine::Ref<T>();
  }

  void TaskUpdate();
  virtual void TaskLateUpdate();

  // Kills every task with the tag (every task for tag 0); the next late-update pass deletes them.
  void KillAll(int tag);
  // Kills as KillAll, then deletes at once the tasks whose tag equals `tag` (with 0: those tagged 0).
  void KillAllImmediate(int tag);
  // Kills and deletes every task; the categories remain, empty.
  void FinalizeTaskSystem();

 private:
  bool AddTask(int category, const engine::Ref<Task>& task, int tag);
  bool DelayAddTask(int category, const engine::Ref<Task>& task, int tag);
  void AppendAllTasks(int tag, bool everyTag);
  void DeleteTask();
  void RemoveTaskTemporary();

  std::vector<std::shared_ptr<RootNode>> m_RootList;
  std::vector<engine::Ref<Task>> m_DeleteList;
  std::vector<engine::Ref<Task>> m_TmpRemoveList;
  std::vector<engine::Ref<Task>> m_ScheduledList;
};

}  // namespace vemlo
