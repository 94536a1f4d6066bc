#pragma once
// What the one-, two- and three-stage priority tasks share: the handlers of their result R, the
// follower operations (`next`), and the run routine, written as an explicit state machine.
//
// The run routine, one step per RunNext:
//   Begin      the task's work source is chosen (BeginWork); a pooled task is started and polled at
//              once, a routine advanced at once, and work without either succeeds at once with R{}
//   Poll       a pooled task not yet completed yields; once completed, its result is the success,
//              its AggregateError the failure
//   Advance    one step of the routine per step of the task; its end gives the success (its last
//              yielded value), an error it raises the failure
//   Followers  after success: each follower's run routine is advanced to its end, one after
//              another, one step at once and one per later step; then the finish step
// Success runs the completion handlers and sets IsSucess after them; an end-marked result goes
// straight to the finish step. Failure is the failure step, then the finish step. Flags are set
// after their handlers, so a handler still reads its own event's flag as false.
//
// Errors outside the work: every handler and invoker call is guarded on its own (the error is
// logged and the next handler runs), so a throwing handler cannot keep a chain from ending with its
// root's finished handlers. An error raised while the work is being set up (a routine function or
// sub-task function that throws, a sub-task function that returns no task, a platform task that was
// already started, an input of the wrong type) is the task's failure, like an error of the work.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/Delegate.h"
#include "engine/Event.h"
#include "engine/Log.h"
#include "engine/RoutineOf.h"
#include "engine/threading/CurrentThread.h"
#include "engine/threading/PoolTask.h"
#include "foundation/dispatch/CallbackList.h"
#include "foundation/scheduling/IAsyncTask.h"
#include "foundation/scheduling/PriorityTaskBase.h"

namespace vemlo {
namespace internal {

inline constexpr const char* kFinishedTaskWarning = "finished task cant not add next.";
inline constexpr const char* kThenHandler = "a priority task's then handler";
inline constexpr const char* kRunningTaskWarning = "running task cant not add next.";

// The routine or platform task one run of a task made from its source.
template <class R>
struct RunningWork {
  engine::RoutineOf<R> m_RunningEnumerator;
  std::shared_ptr<engine::PoolTask<R>> m_RunningTask;
};

// A pooled body: below-normal priority while `work` runs, normal again afterwards however it ends.
// It owns copies of the function and its inputs, never the task that made it.
template <class F>
auto AtBelowNormalPriority(F work) {
  return [work = std::move(work)]() mutable {
    const engine::ThreadPriorityScope priority(engine::ThreadPriority::BelowNormal);
    return work();
  };
}

// Classifies a function's result: a task (a sub-task source), a routine, or a plain value.
template <class X>
struct TaskPointerTraits : std::false_type {};
template <class Y>
  requires std::derived_from<Y, PriorityTaskBase>
struct TaskPointerTraits<std::shared_ptr<Y>> : std::bool_constant<!Y::kTakesInput> {
  using Task = Y;
};
template <class X>
struct RoutineTraits : std::false_type {};
template <class U>
struct RoutineTraits<engine::RoutineOf<U>> : std::true_type {
  using Value = U;
};

template <class Res>
inline constexpr bool kIsSubTask = TaskPointerTraits<std::remove_cvref_t<Res>>::value;
template <class Res>
inline constexpr bool kIsRoutine = RoutineTraits<std::remove_cvref_t<Res>>::value;

// The result type of the follower a function of that result makes.
template <class Res, class = void>
struct FollowerResult {
  using Type = std::remove_cvref_t<Res>;
};
template <class Res>
struct FollowerResult<Res, std::enable_if_t<kIsSubTask<Res>>> {
  using Type = typename TaskPointerTraits<std::remove_cvref_t<Res>>::Task::ResultType;
};
template <class Res>
struct FollowerResult<Res, std::enable_if_t<kIsRoutine<Res>>> {
  using Type = typename RoutineTraits<std::remove_cvref_t<Res>>::Value;
};
template <class Res>
using FollowerResultT = typename FollowerResult<Res>::Type;

// Files a work function under the source its result calls for: a task (the sub-task source), a
// routine of U (the routine source) or a U (the pooled source). Res is what it returns.
template <class U, class Res, class F, class SubTaskSlot, class RoutineSlot, class PooledSlot>
void SetWorkSource(F func, SubTaskSlot& sub_task, RoutineSlot& routine, PooledSlot& pooled) {
  if constexpr (kIsSubTask<Res>) {
    static_assert(std::is_same_v<FollowerResultT<Res>, U>, "a sub-task must produce the task's result type");
    sub_task = std::move(func);
  } else if constexpr (kIsRoutine<Res>) {
    static_assert(std::is_same_v<FollowerResultT<Res>, U>, "a routine must yield the task's result type");
    routine = std::move(func);
  } else {
    static_assert(std::is_convertible_v<Res, U>, "a pooled function must return the task's result type");
    pooled = std::move(func);
  }
}

// Whether a ready task may follow a task whose result is R: a one-stage task always, a stage only
// when it takes an R.
template <class X, class R>
constexpr bool kCanFollow() {
  if constexpr (X::kTakesInput)
    return std::is_same_v<typename X::InputType, R>;
  else
    return true;
}

template <class Self, class R>
class ResultTask : public PriorityTaskBase, public IFeaturePromise<Self, R> {
  enum class Stage : std::uint8_t { Idle, Begin, Poll, Advance, Followers, Ended };

  // What every step reads comes first, next to the base's flags: a group steps thousands of
  // chains a frame, and each cache line a step touches shows.
  Stage m_Stage = Stage::Idle;
  bool m_FollowerRunning = false;

 protected:
  // This run's routine or platform task, set by the concrete task's BeginWork.
  RunningWork<R> m_Work;

 public:
  using ResultType = R;

  // --- handlers (each returns the task; a handler added after its event never runs)

  std::shared_ptr<Self> then(engine::Delegate<void(R)> callback) override {
    OnCompleted.Add(std::move(callback));
    return SelfPtr();
  }
  template <class A>
  std::shared_ptr<Self> then(std::type_identity_t<engine::Delegate<void(R, A)>> callback, A arg) {
    OnCompleted.template Add<A>(std::move(callback), std::move(arg));
    return SelfPtr();
  }
  std::shared_ptr<Self> failed(engine::Delegate<void(Exception)> callback) override {
    OnFailed.Add(std::move(callback));
    return SelfPtr();
  }
  template <class A>
  std::shared_ptr<Self> failed(std::type_identity_t<engine::Delegate<void(Exception, A)>> callback, A arg) {
    OnFailed.template Add<A>(std::move(callback), std::move(arg));
    return SelfPtr();
  }
  std::shared_ptr<Self> finished(engine::Delegate<void()> callback) override {
    OnFinished.Add(std::move(callback));
    return SelfPtr();
  }
  template <class A>
  std::shared_ptr<Self> finished(std::type_identity_t<engine::Delegate<void(A)>> callback, A arg) {
    OnFinished.template Add<A>(std::move(callback), std::move(arg));
    return SelfPtr();
  }

  // --- followers (each appends one follower and returns it; misuse is only warned about)

  // A ready task: a one-stage task, or a stage that takes this task's result.
  template <class X>
    requires std::derived_from<X, PriorityTaskBase>
  std::shared_ptr<X> next(std::shared_ptr<X> addTask) {
    static_assert(kCanFollow<X, R>(), "a stage chained behind a task must take that task's result");
    if (!addTask) throw engine::ArgumentNullError("The task to chain cannot be null.");
    if (IsDone() || addTask->IsDone()) engine::Log::Warning(kFinishedTaskWarning);
    addTask->SetRoot(Root());
    this->Enqueue(addTask);
    return addTask;
  }

  // A routine of U: a one-stage follower over it.
  template <class U>
  std::shared_ptr<PriorityTask<U>> next(engine::RoutineOf<U> itr) {
    if (IsDone()) engine::Log::Warning(kFinishedTaskWarning);
    return Append(std::make_shared<PriorityTask<U>>(ChainKey{}, std::move(itr), Root()));
  }

  // A function of nothing that returns a task (sub-task), a routine of U, or a U (pooled): a
  // one-stage follower that ignores this task's result.
  template <class F>
    requires std::invocable<F&>
  auto next(F func) {
    using U = FollowerResultT<std::invoke_result_t<F&>>;
    if (IsDone()) engine::Log::Warning(kFinishedTaskWarning);
    return Append(std::make_shared<PriorityTask<U>>(ChainKey{}, std::move(func), Root()));
  }

  // A function of this task's result: a stage follower that receives it.
  template <class F>
    requires(std::invocable<F&, R> && !std::invocable<F&>)
  auto next(F func) {
    using Res = std::invoke_result_t<F&, R>;
    using U = FollowerResultT<Res>;
    WarnForStage<Res>();
    return Append(std::make_shared<PriorityTask<R, U>>(ChainKey{}, std::move(func), Root()));
  }

  // A function of this task's result and an extra argument fixed now: a three-stage follower.
  template <class F, class W>
    requires std::invocable<F&, R, W>
  auto next(F func, W arg) {
    using Res = std::invoke_result_t<F&, R, W>;
    using U = FollowerResultT<Res>;
    WarnForStage<Res>();
    return Append(std::make_shared<PriorityTask<R, U, W>>(ChainKey{}, std::move(func), Root(), std::move(arg)));
  }

 protected:
  ResultTask() { m_StepState = &m_Stage; }

  // Chooses the work source for this run and sets m_Work's routine or platform task (or neither).
  // May call user functions; an error it raises is the task's failure.
  virtual void BeginWork(const RunArgument& argument) = 0;
  // Whether the task has a work source at all (a root without one is dropped).
  [[nodiscard]] virtual bool HasWork() const = 0;
  // What a root's run routine is made with.
  [[nodiscard]] virtual RunArgument InitialArgument() const { return {}; }

  // After the completion handlers, before the followers: a stage keeps its result for its
  // conversions here.
  virtual void KeepResult(const R&) {}

  // The completion handlers: plain ones, then the bound-argument invokers.
  virtual void OnComplete(const R& result) { OnCompleted.RaiseGuarded(kThenHandler, result); }

  // The sub-task a source produced runs as this task's last follower.
  void AppendSubTask(const std::shared_ptr<PriorityTaskBase>& sub_task) {
    if (!sub_task) throw engine::NullReferenceError("The sub-task function returned no task.");
    sub_task->SetRoot(Root());
    this->Enqueue(sub_task);
  }

  template <class Follower>
  std::shared_ptr<Follower> Append(std::shared_ptr<Follower> follower) {
    this->Enqueue(follower);
    return follower;
  }

  // Each event's plain handlers and bound-argument invokers (OnCompleted and OnCompleted2, ...).
  CallbackList<R> OnCompleted;
  CallbackList<Exception> OnFailed;
  CallbackList<> OnFinished;

 private:
  // Null while the task is being constructed (a deriving class may add handlers in its constructor).
  std::shared_ptr<Self> SelfPtr() { return std::static_pointer_cast<Self>(weak_from_this().lock()); }

  template <class Res>
  void WarnForStage() const {
    // A stage built from a sub-task function is warned about only on a finished task; the others
    // on a started one. Either way it is appended.
    if constexpr (kIsSubTask<Res>) {
      if (IsDone()) engine::Log::Warning(kFinishedTaskWarning);
    } else {
      if (IsTaskStarted()) engine::Log::Warning(kRunningTaskWarning);
    }
  }

  bool RunInitial() final {
    MarkedAsStarted();
    if (!HasWork()) return false;
    Run(InitialArgument());
    return true;
  }

  void Run(const RunArgument& argument) final {
    m_Argument = argument;
    m_Result.reset();
    m_FollowerIndex = 0;
    m_FollowerRunning = false;
    m_RunningFollower = nullptr;
    m_HotWork = nullptr;
    m_Stage = Stage::Begin;
  }

  bool RunNext() final {
    switch (m_Stage) {
      case Stage::Begin: return Begin();
      case Stage::Poll: return Poll();
      case Stage::Advance: return Advance();
      case Stage::Followers: return StepFollowers();
      case Stage::Idle:
      case Stage::Ended: break;
    }
    return false;
  }

  bool Begin() {
    const RunArgument argument = std::exchange(m_Argument, RunArgument());
    m_Work.m_RunningEnumerator = nullptr;
    m_Work.m_RunningTask = nullptr;
    try {
      BeginWork(argument);
      if (m_Work.m_RunningTask) m_Work.m_RunningTask->Start();
    } catch (...) {
      return Fail(std::current_exception());
    }
    if (m_Work.m_RunningTask) {
      m_Stage = Stage::Poll;
      return Poll();
    }
    if (m_Work.m_RunningEnumerator) {
      m_Stage = Stage::Advance;
      m_HotWork = m_Work.m_RunningEnumerator.Address();
      m_AdvanceRoutineAt = &engine::RoutineOf<R>::MoveNextAt;
      return Advance();
    }
    return Succeed(R{});
  }

  bool Poll() {
    const auto& task = m_Work.m_RunningTask;
    if (!task->HasEnded()) return true;
    std::optional<R> result;
    try {
      result.emplace(task->Result());
    } catch (...) {
      return Fail(std::current_exception());
    }
    return Succeed(std::move(*result));
  }

  bool Advance() {
    auto& routine = m_Work.m_RunningEnumerator;
    std::optional<R> result;
    try {
      if (routine.MoveNext()) return true;
      result.emplace(routine.Current());
    } catch (...) {
      return Fail(std::current_exception());
    }
    return Succeed(std::move(*result));
  }

  bool Succeed(R result) {
    m_HotWork = nullptr;
    OnComplete(result);
    m_IsSucess = true;
    if (IsEndMarked(result)) return Finish();
    KeepResult(result);
    m_Result.emplace(std::move(result));
    if constexpr (Self::kReportsProgress) {
      m_FollowerCount = m_ChainedTasks.size();
      SetProgress(1.0f / static_cast<float>(m_FollowerCount + 1));
    }
    m_Stage = Stage::Followers;
    return StepFollowers();
  }

  bool StepFollowers() {
    while (m_FollowerIndex < m_ChainedTasks.size()) {
      const auto follower = m_ChainedTasks[m_FollowerIndex];
      if (!m_FollowerRunning) {
        follower->Run(RunArgument::Of(*m_Result));
        m_FollowerRunning = true;
        m_RunningFollower = follower.get();
        follower->m_Runner = this;
      }
      if (follower->RunNext()) return true;
      PassFollower();
    }
    m_Result.reset();
    return Finish();
  }

  // The follower being stepped has ended: on to the next one.
  void PassFollower() {
    m_FollowerRunning = false;
    m_RunningFollower = nullptr;
    ++m_FollowerIndex;
    if constexpr (Self::kReportsProgress) {
      const float share = static_cast<float>(m_FollowerIndex + 1) / static_cast<float>(m_FollowerCount + 1);
      SetProgress(std::min(1.0f, share));
    }
  }

  bool RoutineFailed(const Exception& error) final { return Fail(error); }

  bool FollowerEnded() final {
    PassFollower();
    return StepFollowers();
  }

  bool Fail(const Exception& error) {
    m_Stage = Stage::Ended;
    m_RunningFollower = nullptr;
    m_HotWork = nullptr;
    RunException(error);
    RunFinished();
    return false;
  }

  bool Finish() {
    m_Stage = Stage::Ended;
    m_RunningFollower = nullptr;
    RunFinished();
    return false;
  }

  void RunException(const Exception& error) final {
    if (!m_IsFailed) OnFailed.RaiseGuarded("a priority task's failed handler", error);
    m_IsFailed = true;
    for (std::size_t i = 0; i < m_ChainedTasks.size(); ++i) {
      const auto follower = m_ChainedTasks[i];
      follower->RunException(error);
    }
  }

  void RunFinished() final {
    if (!m_IsDone) OnFinished.RaiseGuarded("a priority task's finished handler");
    m_IsDone = true;
    m_RunningFollower = nullptr;
    // Every follower is taken out, oldest first; followers chained meanwhile (by a finished
    // handler) are taken out in the next round.
    while (!m_ChainedTasks.empty()) {
      const auto taken = std::exchange(m_ChainedTasks, {});
      for (const auto& follower : taken) {
        --follower->m_QueueCount;
        follower->RunFinished();
      }
    }
  }

  std::size_t m_FollowerIndex = 0;
  std::size_t m_FollowerCount = 0;
  RunArgument m_Argument;
  std::optional<R> m_Result;  // handed to the followers while they run
};

}  // namespace internal
}  // namespace vemlo
