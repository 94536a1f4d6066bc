#pragma once
// What TaskSystem2 needs of a task: its status, tag and category, and the four hooks. Plain objects
// (TaskCS) and scene components (TaskComponent) implement it.

#include "foundation/tasks/TaskStatus.h"

namespace vemlo {

class ITask {
 public:
  virtual ~ITask() = default;

  [[nodiscard]] virtual E_TASK_STATUS TaskStatus() const = 0;
  virtual void SetTaskStatus(E_TASK_STATUS status) = 0;
  [[nodiscard]] virtual int TaskTag() const = 0;
  virtual void SetTaskTag(int tag) = 0;
  // The category the task is in or was last in; the task keeps it after leaving.
  [[nodiscard]] virtual int TaskCategory() const = 0;
  virtual void SetTaskCategory(int category) = 0;
  virtual void TaskInitialize() = 0;
  virtual void TaskUpdate() = 0;
  virtual void TaskLateUpdate() = 0;
  virtual void TaskFinalize() = 0;
  virtual void Kill() = 0;
};

namespace internal {

// The stored properties and empty hooks shared by TaskCS and TaskComponent.
template <class Base>
class StoredTask : public Base, public ITask {
 public:
  static constexpr int INVALID_TASK_CATEGORY = -1;

  [[nodiscard]] E_TASK_STATUS TaskStatus() const override { return m_TaskStatus; }
  void SetTaskStatus(E_TASK_STATUS status) override { m_TaskStatus = status; }
  [[nodiscard]] int TaskTag() const override { return m_TaskTag; }
  void SetTaskTag(int tag) override { m_TaskTag = tag; }
  [[nodiscard]] int TaskCategory() const override { return m_TaskCategory; }
  void SetTaskCategory(int category) override { m_TaskCategory = category; }
  void Kill() override { m_TaskStatus = E_TASK_STATUS::KILLED; }

  void TaskInitialize() override {}
  void TaskUpdate() override {}
  void TaskLateUpdate() override {}
  void TaskFinalize() override {}

 private:
  E_TASK_STATUS m_TaskStatus = E_TASK_STATUS::STANDBY;
  int m_TaskTag = 0;
  int m_TaskCategory = INVALID_TASK_CATEGORY;
};

// The root of a plain task.
class PlainObject {
 public:
  virtual ~PlainObject() = default;
};

}  // namespace internal

}  // namespace vemlo
