#pragma once
// A scene-component task stepped by the TaskSystem. Its category is the task system's node it sits in;
// the node list belongs to the registered TaskSystem, so a task always joins the categories of that
// instance, whichever scheduler it was added through.

#include <memory>

#include "engine/Component.h"
#include "foundation/tasks/TaskStatus.h"

namespace vemlo {

struct TaskRootNode;

class Task : public engine::Component {
 public:
  using E_STATUS = E_TASK_STATUS;

  // The hooks the task system calls. TaskFinalize of the base leaves the category.
  virtual void TaskInitialize() {}
  virtual void TaskUpdate() {}
  virtual void TaskLateUpdate() {}
  virtual void TaskFinalize();

  [[nodiscard]] E_STATUS GetStatus() const noexcept { return m_Status; }
  void SetStatus(E_STATUS status) noexcept { m_Status = status; }
  [[nodiscard]] int GetTag() const noexcept { return m_Tag; }
  void SetTag(int tag) noexcept { m_Tag = tag; }

  // KILLED: the next late-update pass finalises the task and destroys its entity.
  void Kill() noexcept { m_Status = E_STATUS::KILLED; }
  // Leaves the current category, then joins `category` of the registered TaskSystem when it has one;
  // otherwise the task is in no category.
  void ChangeCategory(int category);
  // Both leave the category at once.
  void RemoveFromTaskSystem();
  void RemoveFromTaskSystemImmediate();
  // The next late-update pass takes the task out of its category without finalising it.
  void RemoveFromTaskSystemTemporary() noexcept { m_Status = E_STATUS::REMOVED_TEMPORARY; }

  // The node the task is in, or null.
  [[nodiscard]] std::shared_ptr<TaskRootNode> GetRoot() const noexcept { return m_Root.lock(); }

 protected:
  void OnCreated() override {}
  // The engine destroyed the entity: finalise unless the task system already did.
  void OnDestroyed() override;

 private:
  E_STATUS m_Status = E_STATUS::STANDBY;
  int m_Tag = 0;
  std::weak_ptr<TaskRootNode> m_Root;  // back link: the node belongs to its task system
};

}  // namespace vemlo
