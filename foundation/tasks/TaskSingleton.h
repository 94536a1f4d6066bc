#pragma once
// Singleton bases for components that are also framework tasks: TaskSingleton<T> over Task (stepped
// by TaskSystem), TaskSingleton2<T> over TaskComponent (stepped by TaskSystem2).
//
// The first component of T to be created registers itself; a later one is neither registered nor
// destroyed while the registered one is alive. Finalising any task of T clears the registration,
// also when the finalised one is an unregistered duplicate.

#include "engine/Object.h"
#include "foundation/tasks/Task.h"
#include "foundation/tasks/TaskComponent.h"

namespace vemlo {

namespace internal {

template <class T, class TaskBase>
class TaskSingletonOf : public TaskBase {
 public:
  [[nodiscard]] static engine::Ref<T> GetInstance() { return ms_Instance; }

  void TaskFinalize() override {
    ms_Instance = nullptr;
    TaskBase::TaskFinalize();
  }

  // Forgets the registered instance (test fixtures).
  static void ResetForTests() { ms_Instance = nullptr; }

 protected:
  void SetInstance(engine::Ref<T> instance) { ms_Instance = std::move(instance); }

  // Deriving classes that override the hook call this first.
  void OnCreated() override {
    if (ms_Instance) return;
    SetInstance(engine::RefTo(this).template As<T>());
  }

 private:
  static inline engine::Ref<T> ms_Instance;
};

}  // namespace internal

template <class T>
using TaskSingleton = internal::TaskSingletonOf<T, Task>;

template <class T>
using TaskSingleton2 = internal::TaskSingletonOf<T, TaskComponent>;

}  // namespace vemlo
