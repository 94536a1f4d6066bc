#include "foundation/scheduling/PriorityTaskGroup.h"

#include <algorithm>

#include "engine/threading/CurrentThread.h"

namespace vemlo {

namespace {
// Chains live all over the heap: fetching a chain a few entries ahead hides most of the wait for
// memory when a group runs thousands of them. Eight entries because a fetch from memory lasts
// roughly as long as eight short steps: fewer leave part of the wait showing, many more only push
// lines out of the cache before they are used.
constexpr std::size_t kPrefetchDistance = 8;
}  // namespace

PriorityTaskGroup::~PriorityTaskGroup() {
  // A chain's tasks keep their root alive until it starts (see PriorityTaskBase), and so do the
  // tasks behind a sub-task, which never starts as a root; without the group nothing will run them
  // to their end, and they would keep each other for ever.
  for (const auto& [priority, level] : Tasks)
    for (const auto& root : level) root->LetGoOfRoot();
}

internal::PassFlag PriorityTaskGroup::EnterPass() {
  if (m_InPass)
    throw engine::InvalidOperationError(
        "This priority-task group is already in a pass, stepping its chains; a second pass of it from inside the first is refused.");
  return internal::PassFlag(m_InPass);
}

void PriorityTaskGroup::AppendRoot(const std::shared_ptr<PriorityTaskBase>& root, int priority) {
  engine::DebugCheckMainThread("PriorityTaskGroup::AddTask");
  if (!root)
    throw engine::InvalidOperationError(
        "The first task of this chain no longer exists; keep it alive until the chain is registered.");
  Tasks[priority].push_back(root);
}

void PriorityTaskGroup::RunningPhase() {
  m_RunningFloor = INT_MAX;
  m_WaitingChains = 0;
  // A step may run another group's pass (a handler steps a second pump): the mark of the step
  // around this pass is kept for it.
  const bool outer_step_waits = t_StepOnlyWaits;
  struct Restore {
    bool value;
    ~Restore() { t_StepOnlyWaits = value; }
  } restore{outer_step_waits};
  // A step runs handlers, which may add work to this group's levels; the pass guard keeps them from
  // touching the running list, whose entries hold the roots and so, through their follower
  // queues, every task a step reaches.
  for (std::size_t i = 0; i < RunningTasks.size(); ++i) {
    // The stepped tasks and their routines, a few entries ahead: their addresses come from the
    // running list itself, so all of these fetches overlap.
    if (i + kPrefetchDistance < RunningTasks.size()) {
      const RuningPriorityTask& ahead = RunningTasks[i + kPrefetchDistance];
      if (ahead.m_SteppedWork) {
        __builtin_prefetch(ahead.m_SteppedWork);  // a routine step reads nothing of the task
      } else {
        __builtin_prefetch(ahead.m_Stepped);
        if (ahead.m_SteppedState) __builtin_prefetch(ahead.m_SteppedState);
      }
    }
    RuningPriorityTask& chain = RunningTasks[i];
    t_StepOnlyWaits = false;
    if (StepChain(chain)) {
      m_RunningFloor = std::min(m_RunningFloor, chain.m_Priority);
      if (t_StepOnlyWaits) ++m_WaitingChains;
      continue;
    }
    RunningTasks.erase(RunningTasks.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void PriorityTaskGroup::HoldInnermost(RuningPriorityTask& chain, std::uint32_t depth) {
  PriorityTaskBase* task = depth == 0 ? chain.m_TaskBase.get() : chain.m_Held[depth - 1].get();
  // Only through tasks that sit in one follower queue: nothing but their own chain changes them.
  for (PriorityTaskBase* next = task->m_RunningFollower;
       depth < RuningPriorityTask::kHeldDepth && next && next->m_QueueCount == 1 && next->m_Runner == task;
       next = task->m_RunningFollower) {
    if (chain.m_Held[depth].get() != next) chain.m_Held[depth] = next->shared_from_this();
    task = next;
    ++depth;
  }
  // What lies below the new innermost task is no longer the chain's to hold.
  for (std::uint32_t i = depth; i < chain.m_Depth; ++i) chain.m_Held[i].reset();
  chain.m_Depth = depth;
  chain.m_Stepped = task;
  chain.m_SteppedWork = task->m_HotWork;
  chain.m_AdvanceRoutineAt = task->m_AdvanceRoutineAt;
  chain.m_SteppedState = task->m_StepState;
}

bool PriorityTaskGroup::StepChain(RuningPriorityTask& chain) {
  PriorityTaskBase* root = chain.m_TaskBase.get();
  const auto throughTheRoot = [&] {
    for (std::uint32_t i = 0; i < chain.m_Depth; ++i) chain.m_Held[i].reset();
    chain.m_Depth = 0;
    chain.m_Stepped = root;
    chain.m_SteppedWork = nullptr;
    chain.m_SteppedState = root->m_StepState;
  };
  // A task that joined a second queue (or a started task that joined one) may be run by another
  // chain too: every chain goes through its root again until it is reached afresh.
  if (const auto epoch = PriorityTaskBase::SharedTaskEpoch(); epoch != m_SharedTaskEpoch) {
    m_SharedTaskEpoch = epoch;
    for (auto& running : RunningTasks) {
      for (std::uint32_t i = 0; i < running.m_Depth; ++i) running.m_Held[i].reset();
      running.m_Depth = 0;
      running.m_Stepped = running.m_TaskBase.get();
      running.m_SteppedWork = nullptr;
      running.m_SteppedState = nullptr;
    }
  }
  // While a run steps a follower, a step of the run is that follower's step, and true comes back
  // through every task around it unchanged: step the innermost running task alone. When it ends,
  // each task around it, from the inside out, goes on as its own step would have.
  PriorityTaskBase* task = chain.m_Stepped;
  bool running = false;
  if (chain.m_SteppedWork) {
    // The stepped task advances a routine: while the routine yields, its step is the task's step.
    // Once it has ended, the task's own step finds it ended and goes on with its result.
    bool yielded = false;
    bool failed = false;
    try {
      yielded = chain.m_AdvanceRoutineAt(chain.m_SteppedWork);
    } catch (...) {
      failed = true;
      running = task->RoutineFailed(std::current_exception());
    }
    if (yielded) return true;
    if (!failed) running = task->RunNext();
  } else {
    running = task->RunNext();
  }
  std::uint32_t depth = chain.m_Depth;
  while (!running && depth > 0) {
    --depth;
    task = depth == 0 ? root : chain.m_Held[depth - 1].get();
    running = task->FollowerEnded();
  }
  if (!running) return false;
  if (!m_StepsInnermostTasks || root->m_QueueCount != 0) {
    throughTheRoot();
    return true;
  }
  HoldInnermost(chain, depth);
  return true;
}

void PriorityTaskGroup::StartPhase() {
  for (auto& [priority, level] : Tasks) {
    if (level.empty()) continue;
    if (!ScanLevel(priority, level)) return;
  }
}

bool PriorityTaskGroup::ScanLevel(int priority, std::vector<std::shared_ptr<PriorityTaskBase>>& level) {
  const auto limited = [&] { return priority >= m_RunningFloor && PlacesHeld() >= PararelExecuteNum; };
  for (;;) {
    const std::size_t total = level.size();
    std::size_t walked = 0;
    // Nothing in the scan runs user code (starting a root only prepares its run), so the level
    // cannot change under the walk except by the walk itself.
    for (std::size_t index = 0; index < level.size();) {
      if (index + kPrefetchDistance < level.size()) __builtin_prefetch(level[index + kPrefetchDistance].get());
      const std::shared_ptr<PriorityTaskBase>& root = level[index];
      ++walked;
      if (root->IsDone()) {
        level.erase(level.begin() + static_cast<std::ptrdiff_t>(index));
        break;
      }
      if (root->IsTaskStarted()) {
        ++index;
        continue;
      }
      if (limited()) break;
      if (!root->RunInitial()) {
        level.erase(level.begin() + static_cast<std::ptrdiff_t>(index));
        break;
      }
      RunningTasks.emplace_back(priority, root);
      ++index;
    }
    // A walk that ended early on a removal starts again from the top while roots may still start.
    const bool may_start = priority < m_RunningFloor || PlacesHeld() < PararelExecuteNum;
    if (!(walked < total && may_start)) break;
  }
  return priority < 0 || level.empty();
}

}  // namespace vemlo
