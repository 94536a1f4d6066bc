#pragma once
// The twin of TaskSystem for anything that implements ITask: plain objects and scene components. A
// task's category lives in the task itself. The scheduler's lists hold their tasks, so a listed plain
// task stays alive while it is listed; only the delete step asks whether a component task's engine
// object is still alive.

#include <memory>
#include <vector>

#include "foundation/singletons/Singleton.h"
#include "foundation/tasks/ITask.h"

namespace vemlo {

class TaskSystem2 : public Singleton<TaskSystem2> {
 public:
  static constexpr int INVALID_TASK_CATEGORY = -1;

  struct RootNode {
    std::vector<std::shared_ptr<ITask>> Tasks;
    int TaskCategory = 0;
  };

  void Create(int maxCategory);
  [[nodiscard]] bool ValidateTaskCategory(int category) const noexcept;
  [[nodiscard]] std::shared_ptr<RootNode> GetRootNode(int category) const;
  [[nodiscard]] const std::vector<std::shared_ptr<RootNode>>& GetAllRootNodes() const noexcept { return m_RootList; }

  // An invalid category returns null and changes nothing.
  template <class T>
  std::shared_ptr<T> Add(int category, const std::shared_ptr<T>& task, int tag = 0) {
    return AddTask(category, task, tag) ? task : nullptr;
  }
  template <class T>
  std::shared_ptr<T> DelayAdd(int category, const std::shared_ptr<T>& task, int tag = 0) {
    return DelayAddTask(category, task, tag) ? task : nullptr;
  }

  void TaskUpdate();
  virtual void TaskLateUpdate();

  void KillAll(int tag);
  void KillAllImmediate(int tag);
  void FinalizeTaskSystem();

 private:
  bool AddTask(int category, const std::shared_ptr<ITask>& task, int tag);
  bool DelayAddTask(int category, const std::shared_ptr<ITask>& task, int tag);
  void ChangeCategory(const std::shared_ptr<ITask>& task, int category);
  void RemoveFromTaskSystemImmediate(const std::shared_ptr<ITask>& task);
  void AppendAllTasks(int tag, bool everyTag);
  void DeleteTask();
  void RemoveTaskTemporary();

  std::vector<std::shared_ptr<RootNode>> m_RootList;
  std::vector<std::shared_ptr<ITask>> m_DeleteList;
  std::vector<std::shared_ptr<ITask>> m_TmpRemoveList;
  std::vector<std::shared_ptr<ITask>> m_ScheduledList;
};

}  // namespace vemlo
