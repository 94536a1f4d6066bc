/*
 * Keeps one process-wide clock behind a mutex and implements the system and manual clocks. Current
 * and SetCurrent take the lock before touching the shared pointer, which starts as a system clock
 * on first use.
 */
#include "engine/time/RealClock.h"

#include <chrono>
#include <mutex>

#include "engine/Errors.h"

namespace engine {
namespace {

std::mutex& ClockMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<RealClock>& Installed() {
  static std::shared_ptr<RealClock> clock = std::make_shared<SystemRealClock>();
  return clock;
}

}  // namespace

std::shared_ptr<RealClock> RealClock::Current() {
  std::lock_guard lock(ClockMutex());
  // The copy is made under the lock and keeps its clock alive after a replacement.
  return Installed();
}

void RealClock::SetCurrent(std::shared_ptr<RealClock> clock) {
  if (!clock) clock = std::make_shared<SystemRealClock>();
  std::lock_guard lock(ClockMutex());
  Installed() = std::move(clock);
}

std::int64_t SystemRealClock::SteadyMilliseconds() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::int64_t SystemRealClock::UtcSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void ManualRealClock::Advance(std::int64_t milliseconds) {
  if (milliseconds < 0) throw ArgumentOutOfRangeError("A manual clock cannot be moved back (a step of " + std::to_string(milliseconds) + " ms was refused).");
  // UtcSeconds derives from this counter too: two steps of 600 ms from 0 make 1200 ms, which adds
  // 1 second.
  steady_ms_.fetch_add(milliseconds, std::memory_order_acq_rel);
}

}  // namespace engine
