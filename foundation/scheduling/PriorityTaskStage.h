#pragma once
// The stage tasks: PriorityTask<T, U> takes an input T (its predecessor's result, or as a chain's
// root the argument it was built with) and produces a U; PriorityTask<T, U, V> also carries an extra
// argument V fixed when the chain is built, which its work function and its two-value completion
// handlers receive. A stage's work is a function of its input that makes a routine of U, returns a U
// (run on the thread pool at below-normal priority) or makes a sub-task. Include PriorityTask.h,
// which brings in this header: a stage names the one-stage task only as PriorityTask<U>, whose
// definition its users see where they instantiate the stage.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/RoutineOf.h"
#include "engine/threading/PoolTask.h"
#include "foundation/scheduling/PriorityTaskBase.h"
#include "foundation/scheduling/ResultTask.h"

namespace vemlo {

namespace internal {
// A stage's work sources; a stage sets at most one, and a run takes the sub-task source first, then
// the routine source, then the pooled source.
template <class RoutineFunc, class SubThreadFunc, class SubTaskFunc>
struct StageSources {
  RoutineFunc m_NextRoutineFunc;
  SubThreadFunc m_NextSubThreadFunc;
  SubTaskFunc m_NextSubTaskFunc;

  [[nodiscard]] bool IsEnable() const {
    return static_cast<bool>(m_NextRoutineFunc) || static_cast<bool>(m_NextSubThreadFunc) || static_cast<bool>(m_NextSubTaskFunc);
  }
};
}  // namespace internal

template <class T, class U>
class PriorityTask<T, U> : public internal::ResultTask<PriorityTask<T, U>, U> {
  using Base = internal::ResultTask<PriorityTask<T, U>, U>;

 public:
  static constexpr bool kTakesInput = true;
  static constexpr bool kReportsProgress = false;
  using InputType = T;

  using RoutineFunc = std::function<engine::RoutineOf<U>(T)>;
  using SubThreadFunc = std::function<U(T)>;
  using SubTaskFunc = std::function<std::shared_ptr<PriorityTask<U>>(T)>;

  // A chain root: the work (a routine function or a pooled function of T) and its input.
  template <class F>
    requires std::invocable<F&, T>
  PriorityTask(F func, T argument) : PriorityTask() {
    SetSource(std::move(func));
    m_InitializeArgument = std::move(argument);
  }

  // The form chaining uses: routine, pooled or sub-task function; the root is the predecessor's.
  template <class F>
    requires std::invocable<F&, T>
  PriorityTask(typename Base::ChainKey, F func, const std::shared_ptr<PriorityTaskBase>& parent) : PriorityTask() {
    SetSource(std::move(func));
    this->SetRoot(parent);
  }

  // The stage as a one-stage task of its result: a new follower whose pooled function gives this
  // stage's result (its routine's last value, else its platform task's result, else U{}). Each
  // call adds one more follower. Handlers attached to it see the stage's result. The function holds
  // the slot the stage keeps its result in, not the stage.
  std::shared_ptr<PriorityTask<U>> ToOneStageTask() {
    auto read_result = [slot = m_ConvertedResult]() -> U { return slot->has_value() ? **slot : U{}; };
    return this->Append(std::make_shared<PriorityTask<U>>(typename Base::ChainKey{}, std::move(read_result), this->Root()));
  }

  static std::shared_ptr<TaskReturnValue<U>> TaskToEnd(U value) { return std::make_shared<TaskReturnValue<U>>(std::move(value), true); }
  static engine::RoutineOf<T> EmptyRoutine() { co_return; }

 protected:
  // The work sources (what one run made of them is the base's m_Work).
  using PriorityTaskImpl = internal::StageSources<RoutineFunc, SubThreadFunc, SubTaskFunc>;

  // No work: for deriving classes, which set it with InitPriorityTask.
  PriorityTask() = default;

  template <class F>
    requires std::invocable<F&, T>
  void InitPriorityTask(F func, T argument) {
    SetSource(std::move(func));
    m_InitializeArgument = std::move(argument);
    this->SetRootToSelf();
  }

  // Converts the input and sets this run's routine or platform task (or appends the sub-task).
  virtual void RunBehaviour(const RunArgument& argument) {
    const T& input = argument.As<T>();
    const auto& b = m_Behaviour;
    if (b.m_NextSubTaskFunc) {
      this->AppendSubTask(b.m_NextSubTaskFunc(input));
    } else if (b.m_NextRoutineFunc) {
      this->m_Work.m_RunningEnumerator = b.m_NextRoutineFunc(input);
    } else if (b.m_NextSubThreadFunc) {
      this->m_Work.m_RunningTask = std::make_shared<engine::PoolTask<U>>(
          internal::AtBelowNormalPriority([work = b.m_NextSubThreadFunc, input]() { return work(input); }));
    }
  }

  [[nodiscard]] bool HasWork() const override { return m_Behaviour.IsEnable(); }
  void KeepResult(const U& result) override { *m_ConvertedResult = result; }

  PriorityTaskImpl m_Behaviour;
  T m_InitializeArgument{};
  // The result once the stage has succeeded, for conversions made before or after that.
  std::shared_ptr<std::optional<U>> m_ConvertedResult = std::make_shared<std::optional<U>>();

 private:
  template <class F>
  void SetSource(F func) {
    internal::SetWorkSource<U, std::invoke_result_t<F&, T>>(std::move(func), m_Behaviour.m_NextSubTaskFunc,
                                                             m_Behaviour.m_NextRoutineFunc, m_Behaviour.m_NextSubThreadFunc);
  }

  [[nodiscard]] RunArgument InitialArgument() const override { return RunArgument::Of(m_InitializeArgument); }
  void BeginWork(const RunArgument& argument) override { RunBehaviour(argument); }
};

template <class T, class U, class V>
class PriorityTask<T, U, V> final : public PriorityTask<T, U>, public IFeaturePromise<PriorityTask<T, U, V>, U, V> {
  using Stage = PriorityTask<T, U>;

 public:
  using Stage::then;

  using RoutineFunc = std::function<engine::RoutineOf<U>(T, V)>;
  using SubThreadFunc = std::function<U(T, V)>;
  using SubTaskFunc = std::function<std::shared_ptr<PriorityTask<U>>(T, V)>;

  // Built only by `next`: the work, the predecessor's root and the extra argument.
  template <class F>
    requires std::invocable<F&, T, V>
  PriorityTask(typename Stage::ChainKey, F func, const std::shared_ptr<PriorityTaskBase>& parent, V argument)
      : m_InheritArgument(std::move(argument)) {
    internal::SetWorkSource<U, std::invoke_result_t<F&, T, V>>(std::move(func), m_BehaviourInherit.m_NextSubTaskFunc,
                                                                m_BehaviourInherit.m_NextRoutineFunc,
                                                                m_BehaviourInherit.m_NextSubThreadFunc);
    this->SetRoot(parent);
  }

  // Two-value completion handlers: (result, extra argument), and with a bound W (result, extra, w).
  std::shared_ptr<PriorityTask> then(engine::Delegate<void(U, V)> callback) override {
    OnCompleted.Add(std::move(callback));
    return std::static_pointer_cast<PriorityTask>(this->weak_from_this().lock());
  }
  template <class W>
  std::shared_ptr<PriorityTask> then(std::type_identity_t<engine::Delegate<void(U, V, W)>> callback, W arg) {
    OnCompleted.template Add<W>(std::move(callback), std::move(arg));
    return std::static_pointer_cast<PriorityTask>(this->weak_from_this().lock());
  }

 private:
  // The three-stage sources, whose functions also take the extra argument.
  using PriorityTaskImpl = internal::StageSources<RoutineFunc, SubThreadFunc, SubTaskFunc>;

  // The inherited holder keeps no source here; this run's routine or platform task goes where the
  // inherited run routine and conversion find it.
  void RunBehaviour(const RunArgument& argument) override {
    const T& input = argument.As<T>();
    const auto& b = m_BehaviourInherit;
    auto& running = this->m_Work;
    if (b.m_NextSubTaskFunc) {
      this->AppendSubTask(b.m_NextSubTaskFunc(input, m_InheritArgument));
    } else if (b.m_NextRoutineFunc) {
      running.m_RunningEnumerator = b.m_NextRoutineFunc(input, m_InheritArgument);
    } else if (b.m_NextSubThreadFunc) {
      running.m_RunningTask = std::make_shared<engine::PoolTask<U>>(internal::AtBelowNormalPriority(
          [work = b.m_NextSubThreadFunc, input, extra = m_InheritArgument]() { return work(input, extra); }));
    }
  }

  // The single-value handlers first, then the two-value ones; IsSucess is set after all of them.
  void OnComplete(const U& result) override {
    Stage::OnComplete(result);
    OnCompleted.RaiseGuarded(internal::kThenHandler, result, m_InheritArgument);
  }

  [[nodiscard]] bool HasWork() const override { return m_BehaviourInherit.IsEnable(); }

  PriorityTaskImpl m_BehaviourInherit;
  V m_InheritArgument;
  CallbackList<U, V> OnCompleted;  // the two-value handlers, beside the inherited single-value ones
};

}  // namespace vemlo
