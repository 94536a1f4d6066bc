#pragma once
// The base of every priority task: the chain links (root, followers), the end flags and progress,
// and the operations a group and a predecessor use to run a task. Tasks are shared objects (make
// them with std::make_shared): the caller, a group's lists and a predecessor's follower queue all
// hold them.
//
// The root is a weak back link. Until the chain starts, a follower also keeps its root alive, so a
// function may build a chain and hand back its last task for the caller to register; once the
// chain has started the group holds the root, and that hold is let go, so running and finished
// chains hold no reference cycle. A group that is dropped while it still holds chains lets go of
// every such hold in them: of a chain that never started, and of the tasks chained behind a
// sub-task of a chain abandoned mid-run (the sub-task joined its chain unstarted). A chain that is
// built and never registered never runs, and stays in memory until it is registered.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/Errors.h"
#include "foundation/scheduling/IAsyncTask.h"

namespace vemlo {

class PriorityTaskGroup;

namespace internal {
template <class Self, class R>
class ResultTask;
}  // namespace internal

// The value a task hands its followers, seen without its type. It points into the predecessor,
// which keeps the value for as long as its followers run.
class RunArgument {
 public:
  RunArgument() = default;
  template <class T>
  static RunArgument Of(const T& value) noexcept {
    RunArgument argument;
    argument.value_ = &value;
    argument.type_ = &typeid(T);
    return argument;
  }
  // The value as a T; InvalidCastError when it is something else (or nothing).
  template <class T>
  [[nodiscard]] const T& As() const {
    if (!type_ || *type_ != typeid(T)) throw engine::InvalidCastError("The task's input is not of the type it takes.");
    return *static_cast<const T*>(value_);
  }

 private:
  const void* value_ = nullptr;
  const std::type_info* type_ = nullptr;
};

class PriorityTaskBase : public IAsyncTask, public std::enable_shared_from_this<PriorityTaskBase> {
 public:
  ~PriorityTaskBase() override = default;
  PriorityTaskBase(const PriorityTaskBase&) = delete;
  PriorityTaskBase& operator=(const PriorityTaskBase&) = delete;

  [[nodiscard]] bool IsDone() const final { return m_IsDone; }
  [[nodiscard]] bool IsSucess() const final { return m_IsSucess; }
  [[nodiscard]] bool IsFailed() const final { return m_IsFailed; }
  [[nodiscard]] float Progress() const final { return m_Progress; }

  // The first task of this task's chain (this task when it was made alone); null once that task no
  // longer exists.
  [[nodiscard]] std::shared_ptr<PriorityTaskBase> Root() const;

 protected:
  // Only the task family can name it: it marks the constructors that chaining uses.
  class ChainKey {
   public:
    explicit ChainKey() = default;
  };

  PriorityTaskBase() = default;

  virtual void SetProgress(float progress) { m_Progress = progress; }
  // Set when the chain's root is started by its group.
  [[nodiscard]] bool IsTaskStarted() const noexcept { return m_IsTaskStarted; }
  // Links the task to its chain's root (this task itself: its own root). A null root is a chain
  // whose first task is gone.
  void SetRoot(const std::shared_ptr<PriorityTaskBase>& root);
  void SetRootToSelf() noexcept {
    m_RootIsSelf = true;
    m_Root.reset();
    m_RootUntilStarted.reset();
  }

  // The flags first: a group's scan of its levels reads them every pass.
  bool m_IsDone = false;
  bool m_IsSucess = false;
  bool m_IsFailed = false;
  bool m_IsTaskStarted = false;
  // The routine the run is advancing (where its state lives), null while it advances none, and how
  // to advance it by that address alone: while the run advances a routine, a step of the task is
  // exactly one step of that routine until it stops yielding, so a group may step the routine
  // directly (see PriorityTaskGroup) and fetch its memory ahead of the step.
  const void* m_HotWork = nullptr;
  bool (*m_AdvanceRoutineAt)(const void*) = nullptr;
  // The follower this task's run is stepping now (null while it steps none), and the task whose
  // follower queue ran this one. A group steps a chain's innermost running task through these
  // without going through the tasks around it (see PriorityTaskGroup).
  // Where the fields a step reads (the run's stage and work) lie in the deriving task, for a group
  // to fetch them with the task's first line.
  const void* m_StepState = nullptr;
  PriorityTaskBase* m_RunningFollower = nullptr;
  PriorityTaskBase* m_Runner = nullptr;
  // How many follower queues hold this task: a task in one queue at most is run by that queue's
  // owner alone, so its state changes only inside its own chain's steps.
  std::uint32_t m_QueueCount = 0;

  // Every placing of a task into a follower queue goes through here.
  void Enqueue(std::shared_ptr<PriorityTaskBase> follower) {
    if (follower->m_QueueCount++ != 0 || follower->m_IsTaskStarted) NoteSharedTask();
    m_ChainedTasks.push_back(std::move(follower));
  }

  // The followers, in the order they were chained (a queue: taken out from the front).
  std::vector<std::shared_ptr<PriorityTaskBase>> m_ChainedTasks;

 private:
  friend class PriorityTaskGroup;
  template <class Self, class R>
  friend class internal::ResultTask;

  // Starts the task as a chain's root: marks the chain started; false when the task has no work (it
  // is then dropped, and neither it nor its followers ever run or become done). The first step of
  // the work comes with the next RunNext.
  virtual bool RunInitial() = 0;
  // Advances the run routine one step: true while it has more to do, false once it has ended.
  virtual bool RunNext() = 0;
  // Makes the run routine with the predecessor's result (nothing for a root); nothing runs yet.
  virtual void Run(const RunArgument& argument) = 0;
  // The failure step: failed handlers (once), then every follower's failure step.
  virtual void RunException(const Exception& error) = 0;
  // The finish step: finished handlers (once), then every follower is taken out and finished.
  virtual void RunFinished() = 0;

  // Advances the run past a follower whose run has just ended (its RunNext returned false): what the
  // run's own step would have done next. Same result as RunNext.
  virtual bool FollowerEnded() = 0;
  // The routine being advanced raised `error` in a step a group made directly: the failure step,
  // as the task's own step would have taken it. Same result as RunNext.
  virtual bool RoutineFailed(const Exception& error) = 0;

  // Moves on whenever a task lands in a second follower queue, or in one once its chain has
  // started: groups then stop stepping past the tasks they had reached directly (see Enqueue).
  static void NoteSharedTask() noexcept { s_SharedTaskEpoch.fetch_add(1, std::memory_order_relaxed); }
  [[nodiscard]] static std::uint64_t SharedTaskEpoch() noexcept { return s_SharedTaskEpoch.load(std::memory_order_relaxed); }
  static inline std::atomic<std::uint64_t> s_SharedTaskEpoch{0};

  // Marks this task and, through the follower queues, every task chained so far as started.
  void MarkedAsStarted();
  // Lets go of the holds on the root that this task and every task chained behind it keep until
  // their chain starts.
  void LetGoOfRoot() noexcept;
  // Calls `visit` on this task, then on its followers' chains, in queue order.
  template <class Visit>
  void ForEachInChain(const Visit& visit) {
    visit(*this);
    for (std::size_t i = 0; i < m_ChainedTasks.size(); ++i) {
      const auto follower = m_ChainedTasks[i];
      follower->ForEachInChain(visit);
    }
  }

  std::weak_ptr<PriorityTaskBase> m_Root;  // empty while the task is its own root
  std::shared_ptr<PriorityTaskBase> m_RootUntilStarted;
  bool m_RootIsSelf = true;
  float m_Progress = 0.0f;
};

}  // namespace vemlo
