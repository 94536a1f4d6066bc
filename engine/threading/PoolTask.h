#pragma once
// A unit of pooled work and its outcome. It is created with a body, started once (on the current
// executor, normally the shared thread pool), and ends ran-to-completion, faulted (the body raised)
// or cancelled (its token was cancelled before the body ran, or the body raised the cancellation of
// that token). Completion is polled without blocking; Wait blocks, and raises for a faulted or
// cancelled task an AggregateError whose inner error is the cause. Shared-owned: the job on the pool
// holds the task's state, never the object that started it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/Disposable.h"
#include "engine/Errors.h"
#include "engine/threading/Cancellation.h"
#include "engine/threading/Executor.h"

namespace engine {

enum class PoolTaskStatus { Created, Queued, Running, Succeeded, Canceled, Failed };

class PoolTaskBase : public Disposable {
 public:
  ~PoolTaskBase() override = default;
  PoolTaskBase(const PoolTaskBase&) = delete;
  PoolTaskBase& operator=(const PoolTaskBase&) = delete;

  // Hands the body to the current executor. A second start raises InvalidOperationError.
  void Start();
  void Start(Executor& executor);

  [[nodiscard]] PoolTaskStatus Status() const noexcept { return state_->status.load(std::memory_order_acquire); }
  // Ran to completion, faulted or was cancelled.
  [[nodiscard]] bool HasEnded() const noexcept { return Status() >= PoolTaskStatus::Succeeded; }
  [[nodiscard]] bool HasSucceeded() const noexcept { return Status() == PoolTaskStatus::Succeeded; }
  [[nodiscard]] bool WasCanceled() const noexcept { return Status() == PoolTaskStatus::Canceled; }
  [[nodiscard]] bool HasFailed() const noexcept { return Status() == PoolTaskStatus::Failed; }

  // Blocks until the task has completed; raises its AggregateError when it faulted or was cancelled.
  void Wait() const;
  // The same with a bound: false when the task has not completed in time.
  bool Wait(std::chrono::milliseconds timeout) const;
  // The AggregateError of a faulted or cancelled task (the same object every time), else null.
  [[nodiscard]] std::exception_ptr Failure() const;

  // Only a completed task may be disposed (InvalidOperationError otherwise).
  void Dispose() override;
  [[nodiscard]] bool IsDisposed() const noexcept { return disposed_; }

 protected:
  struct State {
    virtual ~State() = default;
    // Runs the body on the executor's thread and completes the task.
    virtual void Execute() = 0;
    void Complete(PoolTaskStatus final_status, std::exception_ptr cause);

    std::mutex mutex;
    std::condition_variable completed;
    std::atomic<PoolTaskStatus> status{PoolTaskStatus::Created};
    std::exception_ptr error;  // the AggregateError, set before the status says completed
    CancelToken token;
  };

  explicit PoolTaskBase(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
  bool disposed_ = false;
};

template <class T>
class PoolTask final : public PoolTaskBase {
 public:
  explicit PoolTask(std::function<T()> body, CancelToken token = {}) : PoolTaskBase(MakeState(std::move(body), std::move(token))) {}

  // Waits, then gives the body's value (raising as Wait does).
  [[nodiscard]] T Result() const {
    Wait();
    return *static_cast<const TypedState&>(*state_).result;
  }

 private:
  struct TypedState final : State {
    void Execute() override {
      if (token.CancelRequested()) return Complete(PoolTaskStatus::Canceled, nullptr);
      status.store(PoolTaskStatus::Running, std::memory_order_release);
      auto run = std::exchange(body, nullptr);
      try {
        result.emplace(run());
      } catch (const CanceledError& e) {
        const bool cancelled = token.Raised(e) && token.CancelRequested();
        run = nullptr;
        return Complete(cancelled ? PoolTaskStatus::Canceled : PoolTaskStatus::Failed, std::current_exception());
      } catch (...) {
        run = nullptr;
        return Complete(PoolTaskStatus::Failed, std::current_exception());
      }
      run = nullptr;  // the body's captures go before anyone can see the task completed
      Complete(PoolTaskStatus::Succeeded, nullptr);
    }

    std::function<T()> body;
    std::optional<T> result;
  };

  static std::shared_ptr<State> MakeState(std::function<T()> body, CancelToken token) {
    if (!body) throw ArgumentNullError("A pooled task needs a body.");
    auto state = std::make_shared<TypedState>();
    state->body = std::move(body);
    state->token = std::move(token);
    return state;
  }
};

}  // namespace engine
