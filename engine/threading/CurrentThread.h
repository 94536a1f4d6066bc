#pragma once
// What a thread knows about itself: its scheduling priority and whether it is the main thread.

#include <chrono>
#include <string_view>
#include <thread>

namespace engine {

enum class ThreadPriority { BelowNormal, Normal };

class CurrentThread {
 public:
  // The priority of this thread (Normal until one is set), recorded per thread. The operating
  // system is given only a change the thread can always take back: on Linux, below normal is the
  // batch scheduling policy (the scheduler treats the thread as CPU-bound and mildly disfavours it),
  // which an unprivileged thread may leave again, unlike a higher nice value. A thread under another
  // policy (real-time, idle) is left as it is. The record never says Normal while the system still
  // runs the thread lowered.
  [[nodiscard]] static ThreadPriority Priority() noexcept;
  static void SetPriority(ThreadPriority priority) noexcept;

  // The main thread is the one that ran the program's static initialisation.
  [[nodiscard]] static bool IsMain() noexcept;
  [[nodiscard]] static std::thread::id MainId() noexcept;

  static void Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }
};

// Sets a priority for a scope and sets Normal when the scope ends, however it ends.
class ThreadPriorityScope {
 public:
  explicit ThreadPriorityScope(ThreadPriority priority) noexcept { CurrentThread::SetPriority(priority); }
  ~ThreadPriorityScope() { CurrentThread::SetPriority(ThreadPriority::Normal); }
  ThreadPriorityScope(const ThreadPriorityScope&) = delete;
  ThreadPriorityScope& operator=(const ThreadPriorityScope&) = delete;
};

// Debug builds: throws InvalidOperationError when called off the main thread. Release builds: nothing.
void DebugCheckMainThread(std::string_view operation);

}  // namespace engine
