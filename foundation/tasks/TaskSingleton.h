#pragma once
// Singleton bases for components that are also framework tasks: TaskSingleton<T> over Task (stepped
// by TaskSystem), TaskSingleton2<T> over TaskComponent (stepped by TaskSystem2).
//
// The first component of T to be created registers itself; a later one is neither registered nor
// destroyed while the registered one is alive. Finalising any task of T clears the registration,
// also when the finalised one is an unregistered duplicate.

#include "foundation/singletons/Singleton.h"
#include "foundation/tasks/Task.h"
#include "foundation/tasks/TaskComponent.h"

namespace vemlo {

namespace internal {

template <class T, class TaskBase>
class TaskSingletonOf : public ComponentSingleton<T, TaskBase> {
 public:
  void TaskFinalize() override {
    this->SetInstance(nullptr);
    TaskBase::TaskFinalize();
  }
};

}  // namespace internal

template <class T>
using TaskSingleton = internal::TaskSingletonOf<T, Task>;

template <class T>
using TaskSingleton2 = internal::TaskSingletonOf<T, TaskComponent>;

}  // namespace vemlo
