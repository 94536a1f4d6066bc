#pragma once
// A scheduler of priority-task chains. Callers add a chain's root at an integer priority (lower
// numbers first); each pump pass the group steps every running chain once (the running phase), then
// starts waiting roots level by level (the start phase):
// - the parallel limit binds only roots whose priority is not lower than the running floor, the
//   most urgent priority among the chains that stepped in this pass: a root more urgent than every
//   running chain starts regardless of the count;
// - a level of priority 0 or more that still holds a root (waiting, running, or done and not yet
//   removed) holds back every later level; negative levels never hold anything back;
// - a root starts in one pass and makes its first step in the next; its chain then makes one step
//   per pass, and its root leaves its level when a scan of that level finds it done;
// - a chain whose step only waited for something another holder has (StepOnlyWaits) holds no
//   parallel place until its next step: waiting for a file another download holds does not keep
//   the group's other work from starting.
// A group in a pass is not entered again from inside it (a group may be served by two pumps, and a
// handler of one pump's pass may step the other): the second entry is refused with
// InvalidOperationError. A group that is dropped lets go of the chains it still holds, so a chain
// that never started is freed with it.
// A step of a chain whose run is inside a follower (or a follower's follower) goes straight to
// that innermost task, and while the task advances a routine, straight to the routine: a pass over
// thousands of chains reads each chain's entry and the memory of what actually runs, not the
// tasks around it. Which tasks run, and in what order, is the same as stepping every root.
// Everything here runs on the main thread.

#include <array>
#include <climits>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/RoutineOf.h"
#include "engine/threading/PoolTask.h"
#include "foundation/scheduling/PriorityTask.h"

namespace vemlo {

class AsyncTaskManager;

namespace internal {
// Sets a flag for its own lifetime: how the pump and its groups mark a pass under way.
class PassFlag {
 public:
  explicit PassFlag(bool& flag) noexcept : flag_(flag) { flag_ = true; }
  ~PassFlag() { flag_ = false; }
  PassFlag(const PassFlag&) = delete;
  PassFlag& operator=(const PassFlag&) = delete;

 private:
  bool& flag_;
};
}  // namespace internal

// A started chain: the level its root was started from, and the root; then what a pass steps, kept
// here together so that a step reads this entry and the stepped task's own memory, and nothing of
// the tasks around it: the chain's innermost running task (the root itself until the chain runs a
// follower), where that task's routine and step fields live (fetched ahead of the step; hints,
// never read), and the tasks from the root's running follower down to the stepped one. The entry
// holds those, so nothing a step does can free a task the step is inside, and a step that ends goes
// back out through the tasks it went in through, even when a handler has since chained one of
// them somewhere else.
class RuningPriorityTask final {
 public:
  // How far below its root a chain is stepped directly; deeper followers are reached through the
  // deepest task held here.
  static constexpr std::size_t kHeldDepth = 3;

  RuningPriorityTask(int priority, std::shared_ptr<PriorityTaskBase> task)
      : m_Priority(priority), m_Stepped(task.get()), m_TaskBase(std::move(task)) {}

  int m_Priority;
  std::uint32_t m_Depth = 0;  // tasks held below the root; m_Stepped is the deepest of them
  PriorityTaskBase* m_Stepped;
  const void* m_SteppedWork = nullptr;
  const void* m_SteppedState = nullptr;
  bool (*m_AdvanceRoutineAt)(const void*) = nullptr;
  std::shared_ptr<PriorityTaskBase> m_TaskBase;
  std::array<std::shared_ptr<PriorityTaskBase>, kHeldDepth> m_Held;
};

class PriorityTaskGroup final {
 public:
  static constexpr const char* kAlreadyStartedError = "Registering Already Started Task";

  explicit PriorityTaskGroup(int paraExecuteNum) : PararelExecuteNum(paraExecuteNum) {}
  ~PriorityTaskGroup();
  PriorityTaskGroup(const PriorityTaskGroup&) = delete;
  PriorityTaskGroup& operator=(const PriorityTaskGroup&) = delete;

  void SetPararelExecuteNum(int paraExecuteNum) noexcept { PararelExecuteNum = paraExecuteNum; }
  // The number of running chains.
  [[nodiscard]] int RunningNum() const noexcept { return static_cast<int>(RunningTasks.size()); }
  // Of those, the chains whose last step only waited (see StepOnlyWaits): they hold no place.
  [[nodiscard]] int WaitingNum() const noexcept { return m_WaitingChains; }

  // Called from inside a chain's step, on the main thread: this step did nothing but wait for
  // something another holder has, so until its next step the chain counts against no group's
  // parallel limit. Harmless outside a group's pass.
  static void StepOnlyWaits() noexcept { t_StepOnlyWaits = true; }
  // The number of levels ever used (empty ones included), not the number of tasks.
  [[nodiscard]] int TotalNum() const noexcept { return static_cast<int>(Tasks.size()); }
  // Whether a pump is serving this group now: its chains are being stepped or started, and the
  // handlers their steps run are under way.
  [[nodiscard]] bool IsInPass() const noexcept { return m_InPass; }
  // Whether a pass steps each chain's innermost running task directly (the default) or through
  // the chain's root and every follower queue on the way, as tasks run themselves. Both step the
  // same tasks in the same order; the walk through the root is there to compare against.
  void SetStepsInnermostTasks(bool direct) noexcept { m_StepsInnermostTasks = direct; }

  // --- registration; each returns the task it registered or made

  // Registers the chain of `pt` (its root). A task whose chain has started is refused with the
  // engine-log error "Registering Already Started Task". A chain whose first task no longer exists
  // cannot be registered (InvalidOperationError).
  template <class X>
    requires std::derived_from<X, PriorityTaskBase>
  std::shared_ptr<X> AddTask(std::shared_ptr<X> pt, int priority) {
    if (!pt) throw engine::ArgumentNullError("The task to register cannot be null.");
    if (pt->IsTaskStarted()) {
      engine::Log::Error(kAlreadyStartedError);
      return pt;
    }
    AppendRoot(pt->Root(), priority);
    return pt;
  }

  template <class U>
  std::shared_ptr<PriorityTask<U>> AddTask(engine::RoutineOf<U> routine, int priority) {
    return AddTask(std::make_shared<PriorityTask<U>>(std::move(routine)), priority);
  }

  // A platform task, not yet started.
  template <class U>
  std::shared_ptr<PriorityTask<U>> AddTask(std::shared_ptr<engine::PoolTask<U>> task, int priority) {
    return AddTask(std::make_shared<PriorityTask<U>>(std::move(task)), priority);
  }

  // A function that makes a routine, or returns a value (run on the thread pool), becomes a new
  // task. A function that returns a task is called at once, and that task's chain is registered
  // (without the started test).
  template <class F>
    requires std::invocable<F&>
  auto AddTask(F func, int priority) {
    using Res = std::invoke_result_t<F&>;
    if constexpr (internal::kIsSubTask<Res>) {
      auto task = func();
      if (!task) throw engine::NullReferenceError("The task function returned no task.");
      AppendRoot(task->Root(), priority);
      return task;
    } else {
      using U = internal::FollowerResultT<Res>;
      return AddTask(std::make_shared<PriorityTask<U>>(std::move(func)), priority);
    }
  }

  // A stage root: a function of `arg` that returns a value (run on the thread pool) or makes a
  // routine.
  template <class F, class T>
    requires std::invocable<F&, T>
  auto AddTask(F func, T arg, int priority) {
    using U = internal::FollowerResultT<std::invoke_result_t<F&, T>>;
    return AddTask(std::make_shared<PriorityTask<T, U>>(std::move(func), std::move(arg)), priority);
  }

  int PararelExecuteNum;

 private:
  friend class AsyncTaskManager;

  // Begins a pass, which lasts as long as the returned flag: InvalidOperationError when the group is
  // in one already.
  [[nodiscard]] internal::PassFlag EnterPass();
  // One pass, as the pump runs it inside EnterPass: the running phase, then the start phase.
  // Steps every running chain once, in the order started; the first one whose run ends leaves the
  // running list and ends the phase (the chains behind it wait for the next pass).
  void RunningPhase();
  // Starts waiting roots level by level within the limit (see the header comment).
  void StartPhase();

  void AppendRoot(const std::shared_ptr<PriorityTaskBase>& root, int priority);
  // One level's scan; false when it holds back the levels after it.
  bool ScanLevel(int priority, std::vector<std::shared_ptr<PriorityTaskBase>>& level);
  // One step of a started chain; false once its run has ended.
  bool StepChain(RuningPriorityTask& chain);
  // Holds, below the chain's first `depth` held tasks, the running followers a step may reach
  // directly, down to the innermost one, and makes the deepest the stepped task.
  static void HoldInnermost(RuningPriorityTask& chain, std::uint32_t depth);

  std::map<int, std::vector<std::shared_ptr<PriorityTaskBase>>> Tasks;
  std::vector<RuningPriorityTask> RunningTasks;
  // The running chains that hold a parallel place: those whose last step did more than wait.
  [[nodiscard]] int PlacesHeld() const noexcept { return static_cast<int>(RunningTasks.size()) - m_WaitingChains; }

  int m_RunningFloor = INT_MAX;  // from this pass's running phase
  int m_WaitingChains = 0;       // from this pass's running phase
  // Set by StepOnlyWaits during the step a running phase is making.
  static inline thread_local bool t_StepOnlyWaits = false;
  bool m_InPass = false;
  bool m_StepsInnermostTasks = true;
  std::uint64_t m_SharedTaskEpoch = PriorityTaskBase::SharedTaskEpoch();
};

}  // namespace vemlo
