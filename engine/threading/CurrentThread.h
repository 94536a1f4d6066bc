#pragma once
// What a thread knows about itself: its scheduling priority and whether it is the main thread.

#include <chrono>
#include <string_view>
#include <thread>

namespace engine {

enum class ThreadPriority { BelowNormal, Normal };

class CurrentThread {
 public:
  // The priority last set on this thread (Normal until one is set). It is recorded per thread and
  // applied to the operating system where it can be: on Linux an unprivileged thread may lower its
  // priority but cannot raise it back, so after BelowNormal → Normal the record says Normal while the
  // scheduler may still treat the thread as below normal.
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
