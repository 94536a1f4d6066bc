#include "engine/threading/CurrentThread.h"

#include <string>

#include "engine/Errors.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace engine {

namespace {

// Static initialisation runs on the main thread, before main().
const std::thread::id main_thread_id = std::this_thread::get_id();

thread_local ThreadPriority current_priority = ThreadPriority::Normal;

#if defined(__linux__)
// Whether this thread runs under the batch policy because it was set below normal.
thread_local bool lowered_in_system = false;

bool SetPolicy(int policy) noexcept {
  const sched_param param{};  // priority 0, the only one the normal and batch policies take
  return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

// Returns false only when the thread stays lowered in the system.
bool ApplyToSystem(ThreadPriority priority) noexcept {
  if (priority == ThreadPriority::BelowNormal) {
    int policy = 0;
    sched_param param{};
    if (!lowered_in_system && pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy == SCHED_OTHER)
      lowered_in_system = SetPolicy(SCHED_BATCH);
    return true;
  }
  if (lowered_in_system && SetPolicy(SCHED_OTHER)) lowered_in_system = false;
  return !lowered_in_system;
}
#else
bool ApplyToSystem(ThreadPriority) noexcept { return true; }
#endif

}  // namespace

ThreadPriority CurrentThread::Priority() noexcept { return current_priority; }

void CurrentThread::SetPriority(ThreadPriority priority) noexcept {
  if (current_priority == priority) return;
  // A thread the system keeps lowered still records below normal, and the next set tries again.
  if (ApplyToSystem(priority)) current_priority = priority;
}

bool CurrentThread::IsMain() noexcept { return std::this_thread::get_id() == main_thread_id; }

std::thread::id CurrentThread::MainId() noexcept { return main_thread_id; }

void DebugCheckMainThread([[maybe_unused]] std::string_view operation) {
#ifndef NDEBUG
  if (!CurrentThread::IsMain()) throw InvalidOperationError(std::string(operation) + " must be called on the main thread.");
#endif
}

}  // namespace engine
