#pragma once
// The one-stage priority task, PriorityTask<T>: work that produces a T, run a step per frame under a
// priority-task group (as a chain's root) or inside the steps of the task before it (as a
// follower). Its work is one of: a ready routine of T, a function that makes one, a platform task of
// T handed in unstarted, a function of T run on the thread pool at below-normal priority, or a
// function that makes a sub-task (which then runs as this task's last follower). Results, failures
// and the end reach callers through then, failed and finished handlers; followers are chained with
// next and run one after another once the task has succeeded. See ResultTask.h for the run routine.
//
// This header also brings in the two- and three-stage tasks (PriorityTaskStage.h).

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/RoutineOf.h"
#include "engine/threading/PoolTask.h"
#include "foundation/scheduling/IAsyncTask.h"
#include "foundation/scheduling/PriorityTaskBase.h"
#include "foundation/scheduling/PriorityTaskStage.h"
#include "foundation/scheduling/ResultTask.h"

namespace vemlo {

template <class T>
class PriorityTask<T> : public internal::ResultTask<PriorityTask<T>, T> {
  using Base = internal::ResultTask<PriorityTask<T>, T>;

 public:
  static constexpr bool kTakesInput = false;
  static constexpr bool kReportsProgress = true;

  using Routine = engine::RoutineOf<T>;
  using RoutineFunc = std::function<Routine()>;
  using SubThreadFunc = std::function<T()>;
  using SubTaskFunc = std::function<std::shared_ptr<PriorityTask<T>>()>;
  using PlatformTask = std::shared_ptr<engine::PoolTask<T>>;

  // A ready routine of T.
  explicit PriorityTask(Routine elem) : PriorityTask() { m_Behaviour.m_Routine = std::move(elem); }
  // A platform task of T, not yet started (the task starts it).
  explicit PriorityTask(PlatformTask elem) : PriorityTask() { m_Behaviour.m_Task = std::move(elem); }
  // A function returning a routine of T, a T (run on the thread pool), or a PriorityTask<T> (the
  // sub-task).
  template <class F>
    requires std::invocable<F&>
  explicit PriorityTask(F func) : PriorityTask() {
    SetSource(std::move(func));
  }

  // The forms chaining uses: the follower's root is the predecessor's root.
  PriorityTask(typename Base::ChainKey, Routine elem, const std::shared_ptr<PriorityTaskBase>& parent) : PriorityTask(std::move(elem)) {
    this->SetRoot(parent);
  }
  PriorityTask(typename Base::ChainKey, PlatformTask elem, const std::shared_ptr<PriorityTaskBase>& parent)
      : PriorityTask(std::move(elem)) {
    this->SetRoot(parent);
  }
  template <class F>
    requires std::invocable<F&>
  PriorityTask(typename Base::ChainKey, F func, const std::shared_ptr<PriorityTaskBase>& parent) : PriorityTask(std::move(func)) {
    this->SetRoot(parent);
  }

  // A result that ends the chain after this task's own completion handlers.
  static std::shared_ptr<TaskReturnValue<T>> TaskToEnd(T val) { return std::make_shared<TaskReturnValue<T>>(std::move(val), true); }
  // A new routine that ends at its first step without yielding: work that succeeds at once with T{}.
  static Routine EmptyRoutine() { co_return; }

 protected:
  // No work yet: the deriving class sets it with InitPriorityTask.
  PriorityTask() = default;

  // Sets one more work source and makes the task its own root; other sources stay as they are.
  template <class F>
    requires std::invocable<F&>
  void InitPriorityTask(F func) {
    SetSource(std::move(func));
    this->SetRootToSelf();
  }
  void InitPriorityTask(PlatformTask task) {
    m_Behaviour.m_Task = std::move(task);
    this->SetRootToSelf();
  }

 private:
  // The work sources; at most one is normally set, and the first set one in this order is used:
  // sub-task, platform task, routine, routine function, pooled function. What one run made of
  // them is the base's m_Work.
  class PriorityTaskImpl final {
   public:
    Routine m_Routine;
    RoutineFunc m_RoutineFunc;
    PlatformTask m_Task;
    SubThreadFunc m_SubThreadFunc;
    SubTaskFunc m_NextSubTaskFunc;

    [[nodiscard]] bool IsEnable() const {
      return static_cast<bool>(m_Routine) || static_cast<bool>(m_RoutineFunc) || m_Task != nullptr ||
             static_cast<bool>(m_SubThreadFunc) || static_cast<bool>(m_NextSubTaskFunc);
    }
  };

  template <class F>
  void SetSource(F func) {
    internal::SetWorkSource<T, std::invoke_result_t<F&>>(std::move(func), m_Behaviour.m_NextSubTaskFunc, m_Behaviour.m_RoutineFunc,
                                                          m_Behaviour.m_SubThreadFunc);
  }

  [[nodiscard]] bool HasWork() const override { return m_Behaviour.IsEnable(); }

  void BeginWork(const RunArgument&) override {
    const auto& b = m_Behaviour;
    auto& work = this->m_Work;
    if (b.m_NextSubTaskFunc) {
      this->AppendSubTask(b.m_NextSubTaskFunc());
    } else if (b.m_Task) {
      work.m_RunningTask = b.m_Task;
    } else if (b.m_Routine) {
      work.m_RunningEnumerator = b.m_Routine;
    } else if (b.m_RoutineFunc) {
      work.m_RunningEnumerator = b.m_RoutineFunc();
    } else if (b.m_SubThreadFunc) {
      work.m_RunningTask = std::make_shared<engine::PoolTask<T>>(internal::AtBelowNormalPriority(b.m_SubThreadFunc));
    }
  }

  PriorityTaskImpl m_Behaviour;
};

}  // namespace vemlo
