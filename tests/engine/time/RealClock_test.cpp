/*
 * Checks the system clock against real time, and a manual clock that stands in for it through a
 * scope. Stopwatches read whichever clock was current when they started, so a test can move time
 * by hand and compare exact values.
 */
#include "engine/time/RealClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/Errors.h"

namespace engine {
namespace {

TEST(RealClockTest, TheSystemClockMovesWithRealTime) {
  const auto clock = RealClock::Current();
  const auto steady = clock->SteadyMilliseconds();
  const auto utc = clock->UtcSeconds();
  EXPECT_GT(utc, 1'600'000'000);  // after September 2020
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(clock->SteadyMilliseconds() - steady, 20);
  EXPECT_GE(clock->UtcSeconds(), utc);
}

TEST(RealClockTest, AManualClockMovesOnlyWhenToldAndReachesPast2038) {
  auto manual = std::make_shared<ManualRealClock>(2'000'000'000);
  const ScopedRealClock scope(manual);
  Stopwatch watch;
  EXPECT_EQ(watch.ElapsedMilliseconds(), 0);
  // 61,000 ms moves the stopwatch by that amount and UTC by 61 whole seconds, from 2,000,000,000
  // to 2,000,000,061.
  manual->Advance(61'000);
  EXPECT_EQ(watch.ElapsedMilliseconds(), 61'000);
  EXPECT_EQ(RealClock::Current()->UtcSeconds(), 2'000'000'061);
  manual->SetUtcSeconds(std::int64_t{2'200'000'000});  // 2039: past what 32 bits hold
  EXPECT_EQ(manual->UtcSeconds(), 2'200'000'000);
  EXPECT_GT(manual->UtcSeconds(), std::int64_t{INT32_MAX});
  watch.Restart();
  // UTC is read in whole seconds, so 1500 ms shows there as one second more.
  manual->Advance(1500);
  EXPECT_EQ(watch.ElapsedMilliseconds(), 1500);
  EXPECT_EQ(manual->UtcSeconds(), 2'200'000'001);
  EXPECT_THROW(manual->Advance(-1), ArgumentOutOfRangeError);
}

TEST(RealClockTest, AStopwatchKeepsTheClockItStartedOnAndTheScopePutsTheOldOneBack) {
  const auto before = RealClock::Current();
  auto manual = std::make_shared<ManualRealClock>();
  // Optional, so that the watch can start inside the scope and outlive it.
  std::optional<Stopwatch> watch;
  {
    const ScopedRealClock scope(manual);
    EXPECT_EQ(RealClock::Current(), manual);
    watch.emplace();
  }
  EXPECT_EQ(RealClock::Current(), before);
  // The manual clock is no longer the current one, yet the watch still follows it.
  manual->Advance(250);
  EXPECT_EQ(watch->ElapsedMilliseconds(), 250);
  RealClock::SetCurrent(nullptr);  // null is the system clock again
  EXPECT_NE(dynamic_cast<SystemRealClock*>(RealClock::Current().get()), nullptr);
}

}  // namespace
}  // namespace engine
