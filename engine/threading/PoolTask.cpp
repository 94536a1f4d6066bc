/*
 * Takes a pooled task from start to outcome through a state that the task and its submitted job
 * share. Start claims the task and submits the job, the job's Execute ends in Complete, and
 * Complete publishes the error and status before waking the waiters. Wait and Failure read the
 * error only once the status says ended.
 */
#include "engine/threading/PoolTask.h"

namespace engine {

void PoolTaskBase::State::Complete(PoolTaskStatus final_status, std::exception_ptr cause) {
  {
    std::lock_guard lock(mutex);
    if (final_status == PoolTaskStatus::Canceled)
      error = std::make_exception_ptr(AggregateError(std::make_exception_ptr(JobCanceledError())));
    else if (final_status == PoolTaskStatus::Failed)
      error = std::make_exception_ptr(AggregateError(std::move(cause)));
    // Set under the mutex, so a waiter cannot test the old status and then sleep through the
    // notification.
    status.store(final_status, std::memory_order_release);
  }
  completed.notify_all();
}

void PoolTaskBase::Start() { Start(*Executor::Current()); }

void PoolTaskBase::Start(Executor& executor) {
  auto expected = PoolTaskStatus::Created;
  if (!state_->status.compare_exchange_strong(expected, PoolTaskStatus::Queued, std::memory_order_acq_rel))
    throw InvalidOperationError("The task has already been started.");
  try {
    executor.Submit([state = state_] { state->Execute(); });
  } catch (...) {
    // If Submit throws, the task still ends, as Failed, so Wait raises instead of blocking
    // forever.
    state_->Complete(PoolTaskStatus::Failed, std::current_exception());
  }
}

void PoolTaskBase::Wait() const {
  {
    std::unique_lock lock(state_->mutex);
    state_->completed.wait(lock, [this] { return HasEnded(); });
  }
  if (auto error = Failure()) std::rethrow_exception(error);
}

bool PoolTaskBase::Wait(std::chrono::milliseconds timeout) const {
  {
    std::unique_lock lock(state_->mutex);
    if (!state_->completed.wait_for(lock, timeout, [this] { return HasEnded(); })) return false;
  }
  if (auto error = Failure()) std::rethrow_exception(error);
  return true;
}

std::exception_ptr PoolTaskBase::Failure() const {
  if (!HasEnded()) return nullptr;
  std::lock_guard lock(state_->mutex);
  return state_->error;
}

void PoolTaskBase::Dispose() {
  if (!HasEnded()) throw InvalidOperationError("a pooled job can be disposed only after it has ended");
  disposed_ = true;
}

}  // namespace engine
