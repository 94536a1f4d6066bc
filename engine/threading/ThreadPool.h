#pragma once
// A pool of worker threads for pooled work. It starts with a few workers and adds one, up to its
// bound, whenever queued work has found every worker busy for a while: pooled work may block (a
// sleep, a writer draining a queue), and the rest must not starve behind it. A job always runs on a
// worker, never inline on the thread that enqueued it, and starts at normal thread priority.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class ThreadPool {
 public:
  struct Options {
    std::size_t min_workers = 2;
    std::size_t max_workers = 32;
    // How long queued work must find every worker busy before another worker is added.
    std::chrono::milliseconds growth_delay{50};
  };

  explicit ThreadPool(Options options);
  // Runs the jobs still queued, then joins every worker.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Callable from any thread. A job that throws is logged; the worker goes on.
  void Enqueue(std::function<void()> job);

  [[nodiscard]] std::size_t WorkerCount() const;
  // Workers running a job now.
  [[nodiscard]] std::size_t BusyCount() const;
  [[nodiscard]] std::size_t QueuedCount() const;
  [[nodiscard]] const Options& GetOptions() const noexcept { return options_; }

  // The process-wide pool behind pooled work.
  static ThreadPool& Shared();

 private:
  void WorkerLoop();
  void MonitorLoop();
  [[nodiscard]] bool StarvedLocked() const;
  void AddWorkerLocked();

  const Options options_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable monitor_wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::thread monitor_;
};

}  // namespace engine
