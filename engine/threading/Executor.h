#pragma once
// Where pooled work runs. Pooled tasks hand their bodies to the current executor when they start;
// the default one is the shared thread pool. Tests swap it to run pooled work inline, or to hold it
// until they release it, which makes frame-by-frame expectations exact.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace engine {

class ThreadPool;

class Executor {
 public:
  virtual ~Executor() = default;
  // Runs `job` once, at some time, on some thread the executor chooses.
  virtual void Submit(std::function<void()> job) = 0;

  // The executor pooled work goes to now.
  [[nodiscard]] static std::shared_ptr<Executor> Current();
  // Replaces it; null restores the shared thread pool.
  static void SetCurrent(std::shared_ptr<Executor> executor);
};

// Runs every job on a thread pool.
class PoolExecutor final : public Executor {
 public:
  explicit PoolExecutor(ThreadPool& pool) noexcept : pool_(pool) {}
  void Submit(std::function<void()> job) override;

 private:
  ThreadPool& pool_;
};

// Runs every job at once, on the thread that submits it.
class InlineExecutor final : public Executor {
 public:
  void Submit(std::function<void()> job) override { job(); }
};

// Keeps every job until it is released; released jobs run on the releasing thread, oldest first.
class HeldExecutor final : public Executor {
 public:
  void Submit(std::function<void()> job) override;
  [[nodiscard]] std::size_t HeldCount() const;
  // Runs the oldest held job; false when none is held.
  bool ReleaseNext();
  // Runs every held job, also those submitted by the jobs it runs; returns how many ran.
  std::size_t ReleaseAll();

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> held_;
};

// Sets an executor for a scope and restores the one before it.
class ScopedExecutor {
 public:
  explicit ScopedExecutor(std::shared_ptr<Executor> executor) : previous_(Executor::Current()) {
    Executor::SetCurrent(std::move(executor));
  }
  ~ScopedExecutor() { Executor::SetCurrent(previous_); }
  ScopedExecutor(const ScopedExecutor&) = delete;
  ScopedExecutor& operator=(const ScopedExecutor&) = delete;

 private:
  std::shared_ptr<Executor> previous_;
};

}  // namespace engine
