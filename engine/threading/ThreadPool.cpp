#include "engine/threading/ThreadPool.h"

#include <algorithm>
#include <exception>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/threading/CurrentThread.h"

namespace engine {

ThreadPool::ThreadPool(Options options) : options_(options) {
  if (options_.min_workers == 0 || options_.max_workers < options_.min_workers)
    throw ArgumentOutOfRangeError("A thread pool needs 1 <= min_workers <= max_workers.");
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < options_.min_workers; ++i) AddWorkerLocked();
  monitor_ = std::thread([this] { MonitorLoop(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  monitor_wake_.notify_all();
  monitor_.join();
  // No worker is added once the monitor has stopped, so the list is stable here.
  for (auto& worker : workers_) worker.join();
}

void ThreadPool::Enqueue(std::function<void()> job) {
  if (!job) throw ArgumentNullError("A pooled job cannot be empty.");
  bool starved;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw InvalidOperationError("The thread pool is shutting down.");
    queue_.push_back(std::move(job));
    starved = StarvedLocked();
  }
  work_ready_.notify_one();
  if (starved) monitor_wake_.notify_one();
}

std::size_t ThreadPool::WorkerCount() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

std::size_t ThreadPool::BusyCount() const {
  std::lock_guard lock(mutex_);
  return workers_.size() - idle_;
}

std::size_t ThreadPool::QueuedCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

ThreadPool& ThreadPool::Shared() {
  static ThreadPool pool([] {
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    Options options;
    options.min_workers = std::max<std::size_t>(2, cores / 2);
    options.max_workers = std::max<std::size_t>(16, cores * 4);
    return options;
  }());
  return pool;
}

bool ThreadPool::StarvedLocked() const {
  return !queue_.empty() && idle_ == 0 && workers_.size() < options_.max_workers;
}

void ThreadPool::AddWorkerLocked() {
  // A new worker counts as idle until it takes its first job.
  ++idle_;
  workers_.emplace_back([this] { WorkerLoop(); });
}

void ThreadPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to run
    auto job = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    lock.unlock();
    try {
      job();
    } catch (...) {
      Log::Error("Exception in a pooled job: " + DescribeError(std::current_exception()));
    }
    job = nullptr;  // its captures go before the worker counts as idle again
    // Every job starts at normal priority, whatever the one before it set and left.
    CurrentThread::SetPriority(ThreadPriority::Normal);
    lock.lock();
    ++idle_;
    monitor_wake_.notify_one();  // a worker is free: the monitor's wait for growth starts over
  }
}

void ThreadPool::MonitorLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    monitor_wake_.wait(lock, [this] { return stopping_ || StarvedLocked(); });
    if (stopping_) return;
    // Starved now: grow only if it stays so for the whole delay.
    const bool relieved =
        monitor_wake_.wait_for(lock, options_.growth_delay, [this] { return stopping_ || !StarvedLocked(); });
    if (!relieved) AddWorkerLocked();
  }
}

}  // namespace engine
