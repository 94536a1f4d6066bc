#include "engine/threading/CurrentThread.h"

#include <string>

#include "engine/Errors.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace engine {

namespace {

// Static initialisation runs on the main thread, before main().
const std::thread::id main_thread_id = std::this_thread::get_id();

thread_local ThreadPriority current_priority = ThreadPriority::Normal;

#if defined(__linux__)
// How far below the process's own niceness a below-normal thread runs.
constexpr int kBelowNormalNiceStep = 5;
const int process_nice = getpriority(PRIO_PROCESS, 0);

void ApplyToSystem(ThreadPriority priority) noexcept {
  const int nice = priority == ThreadPriority::BelowNormal ? process_nice + kBelowNormalNiceStep : process_nice;
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  // Raising the priority back fails with EACCES for an unprivileged thread; the record still changes.
  (void)setpriority(PRIO_PROCESS, tid, nice);
}
#else
void ApplyToSystem(ThreadPriority) noexcept {}
#endif

}  // namespace

ThreadPriority CurrentThread::Priority() noexcept { return current_priority; }

void CurrentThread::SetPriority(ThreadPriority priority) noexcept {
  if (current_priority == priority) return;
  current_priority = priority;
  ApplyToSystem(priority);
}

bool CurrentThread::IsMain() noexcept { return std::this_thread::get_id() == main_thread_id; }

std::thread::id CurrentThread::MainId() noexcept { return main_thread_id; }

void DebugCheckMainThread([[maybe_unused]] std::string_view operation) {
#ifndef NDEBUG
  if (!CurrentThread::IsMain()) throw InvalidOperationError(std::string(operation) + " must be called on the main thread.");
#endif
}

}  // namespace engine
