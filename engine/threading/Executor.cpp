/*
 * Runs jobs on a thread pool, or holds them in order until a caller releases them on its own
 * thread. One mutex-guarded slot keeps the current executor; while it is empty, a shared pool
 * executor stands in.
 */
#include "engine/threading/Executor.h"

#include <utility>

#include "engine/threading/ThreadPool.h"

namespace engine {

namespace {

struct CurrentSlot {
  std::mutex mutex;
  std::shared_ptr<Executor> executor;
};

CurrentSlot& Slot() {
  static CurrentSlot slot;
  return slot;
}

std::shared_ptr<Executor> SharedPoolExecutor() {
  static const auto executor = std::make_shared<PoolExecutor>(ThreadPool::Shared());
  return executor;
}

}  // namespace

std::shared_ptr<Executor> Executor::Current() {
  {
    std::lock_guard lock(Slot().mutex);
    if (Slot().executor) return Slot().executor;
  }
  return SharedPoolExecutor();
}

void Executor::SetCurrent(std::shared_ptr<Executor> executor) {
  // Declared before the lock, so the replaced executor is let go after the unlock and its
  // destructor may call Current() without deadlock.
  std::shared_ptr<Executor> previous;
  std::lock_guard lock(Slot().mutex);
  previous = std::exchange(Slot().executor, std::move(executor));
}

void PoolExecutor::Submit(std::function<void()> job) { pool_.Enqueue(std::move(job)); }

void HeldExecutor::Submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  held_.push_back(std::move(job));
}

std::size_t HeldExecutor::HeldCount() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

bool HeldExecutor::ReleaseNext() {
  std::function<void()> job;
  {
    std::lock_guard lock(mutex_);
    if (held_.empty()) return false;
    job = std::move(held_.front());
    held_.pop_front();
  }
  // Runs unlocked, so the job may itself call Submit.
  job();
  return true;
}

std::size_t HeldExecutor::ReleaseAll() {
  // Jobs submitted by running jobs count too: two held, the first adding one more, gives 3.
  std::size_t ran = 0;
  while (ReleaseNext()) ++ran;
  return ran;
}

}  // namespace engine
