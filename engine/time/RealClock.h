#pragma once
// Real time, for limits that must not stop while the game's time scale is 0 (a download's
// time-out, a token request's deadline) and for the calendar (when a token was issued). Both come
// from one replaceable clock, so tests can pass a minute, or reach the year 2040, without waiting.
//
// The current clock is read from any thread; a test swaps it with ScopedRealClock before the code
// under test starts its stopwatches.

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

class RealClock {
 public:
  virtual ~RealClock() = default;

  // Milliseconds on a clock that only moves forward (its origin means nothing).
  [[nodiscard]] virtual std::int64_t SteadyMilliseconds() const = 0;
  // Whole seconds since 1970-01-01 00:00:00 UTC, truncated; 64-bit, so past January 2038 too.
  [[nodiscard]] virtual std::int64_t UtcSeconds() const = 0;

  // The clock in use now: the system's unless a test replaced it.
  [[nodiscard]] static std::shared_ptr<RealClock> Current();
  // Replaces it; null restores the system's.
  static void SetCurrent(std::shared_ptr<RealClock> clock);
};

// The operating system's steady clock and calendar.
class SystemRealClock final : public RealClock {
 public:
  [[nodiscard]] std::int64_t SteadyMilliseconds() const override;
  [[nodiscard]] std::int64_t UtcSeconds() const override;
};

// A clock that moves only when told to (tests). Any thread may read it while the test moves it.
class ManualRealClock final : public RealClock {
 public:
  explicit ManualRealClock(std::int64_t utcSeconds = 1'700'000'000) : utc_seconds_(utcSeconds) {}

  [[nodiscard]] std::int64_t SteadyMilliseconds() const override { return steady_ms_.load(std::memory_order_acquire); }
  [[nodiscard]] std::int64_t UtcSeconds() const override {
    return utc_seconds_.load(std::memory_order_acquire) + steady_ms_.load(std::memory_order_acquire) / 1000;
  }

  // Moves both readings forward; a negative step is refused (ArgumentOutOfRangeError).
  void Advance(std::int64_t milliseconds);
  // Sets the calendar (the steady reading keeps its place).
  void SetUtcSeconds(std::int64_t seconds) { utc_seconds_.store(seconds - SteadyMilliseconds() / 1000, std::memory_order_release); }

 private:
  std::atomic<std::int64_t> steady_ms_{0};
  std::atomic<std::int64_t> utc_seconds_;
};

// Measures real time from its start on the clock that was current then.
class Stopwatch {
 public:
  Stopwatch() : clock_(RealClock::Current()), started_(clock_->SteadyMilliseconds()) {}

  void Restart() { started_ = clock_->SteadyMilliseconds(); }
  [[nodiscard]] std::int64_t ElapsedMilliseconds() const { return clock_->SteadyMilliseconds() - started_; }

 private:
  std::shared_ptr<RealClock> clock_;
  std::int64_t started_;
};

// Installs a clock for a scope and puts the one before it back (test fixtures).
class ScopedRealClock {
 public:
  explicit ScopedRealClock(std::shared_ptr<RealClock> clock) : previous_(RealClock::Current()) { RealClock::SetCurrent(std::move(clock)); }
  ~ScopedRealClock() { RealClock::SetCurrent(previous_); }
  ScopedRealClock(const ScopedRealClock&) = delete;
  ScopedRealClock& operator=(const ScopedRealClock&) = delete;

 private:
  std::shared_ptr<RealClock> previous_;
};

}  // namespace engine
