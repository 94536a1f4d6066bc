/*
 * Checks the master time system: how it sets the engine's frame pacing, which step it yields in
 * seconds and in sixtieths, and how slow-downs change its rate. A test picks a frame rate policy,
 * steps the world where the engine's frame time matters, calls SystemUpdate and reads the results.
 * The table tests run their cases on one master and one world, so each pass first overwrites the
 * state that the previous one left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/timing/TimingTestSupport.h"

namespace vemlo {
namespace {

using Mode = MasterDeltaTimeSystem::E_FIXED_FPS_MODE;
using testing::MasterTimeTest;

TEST_F(MasterTimeTest, InitializeSetsTheDefaultPolicy) {
  auto& time = world.GetTime();
  // Each setting is first moved off its default, so the checks after SystemInitialize can pass
  // only if that call resets it. The assertion on the rate proves that the slow-down was really in
  // force.
  master->SetFrameRate(30, Mode::V_SYNC);
  time.SetSyncInterval(3);
  master->SetSlow(0.5f, 100.0f);
  master->SystemUpdate();
  ASSERT_EQ(master->GetMasterDeltaTimeRate(), 0.5f);

  master->SystemInitialize();
  EXPECT_EQ(master->GetTargetFrameRate(), 60);
  EXPECT_EQ(master->GetFixedFrameRate(), 0);
  EXPECT_EQ(master->GetMasterDeltaTimeRate(), 1.0f);
  EXPECT_EQ(time.SyncInterval(), 0);
  EXPECT_EQ(time.FrameRateTarget(), 60);
}

struct FrameRateCase {
  float refresh;
  int target;
  Mode mode;
  int vsync;
  int engine_target;
};

TEST_F(MasterTimeTest, SetFrameRateChoosesVerticalSyncOrAnEngineTarget) {
  // With vertical sync the interval is the rounded refresh rate divided by the target, rounded
  // down: 60 / 30 = 2, 120 / 30 = 4, and 60 / 90 = 0. 59.94 must become 60 first, since 59 / 30
  // would give 1. The other modes, INVALID included, leave the interval at 0 and pass the target
  // to the engine. A target of zero or less yields 0 and -1 in either kind of mode.
  const std::vector<FrameRateCase> cases = {
      {60.0f, 30, Mode::V_SYNC, 2, -1},
      {60.0f, 60, Mode::V_SYNC, 1, -1},
      {60.0f, 90, Mode::V_SYNC, 0, -1},
      {120.0f, 30, Mode::V_SYNC, 4, -1},
      {59.94f, 30, Mode::V_SYNC, 2, -1},  // the whole rate nearest the display's
      {60.0f, 30, Mode::DEFAULT, 0, 30},
      {60.0f, 30, Mode::TARGET_FRAME_RATE, 0, 30},
      {60.0f, 45, Mode::INVALID, 0, 45},
      {60.0f, 0, Mode::V_SYNC, 0, -1},
      {60.0f, -5, Mode::DEFAULT, 0, -1},
  };
  auto& time = world.GetTime();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.refresh) + " Hz, " + std::to_string(c.target));
    time.SetDisplayRefreshRate(c.refresh);
    // No case expects 7, so a value that SetFrameRate fails to write shows up.
    time.SetSyncInterval(7);
    time.SetFrameRateTarget(7);
    // A fixed rate has to be in force before SetFrameRate, or the final check for 0 would prove
    // nothing.
    master->SetFixedFrameRate(50, 50, Mode::TARGET_FRAME_RATE);
    master->SetFrameRate(c.target, c.mode);
    EXPECT_EQ(time.SyncInterval(), c.vsync);
    EXPECT_EQ(time.FrameRateTarget(), c.engine_target);
    EXPECT_EQ(master->GetTargetFrameRate(), c.target);
    EXPECT_EQ(master->GetFixedFrameRate(), 0);  // back to the engine's frame time
  }
}

struct FixedRateCase {
  int target;
  int fixed;
  Mode mode;
  bool applied;
  int vsync;
  int engine_target;
};

TEST_F(MasterTimeTest, SetFixedFrameRateNeedsBothRatesToBePositive) {
  // The sync interval follows the target, not the fixed rate: {30, 60} on a 60 Hz display gives 60
  // / 30 = 2. If either rate is zero or negative the call changes nothing, so 25, 5 and a fixed
  // rate of 0 remain from the setup in the loop.
  const std::vector<FixedRateCase> cases = {
      {60, 30, Mode::TARGET_FRAME_RATE, true, 0, 60},
      {30, 60, Mode::V_SYNC, true, 2, -1},
      {1, 1, Mode::DEFAULT, true, 0, 1},
      {0, 30, Mode::TARGET_FRAME_RATE, false, 5, 25},
      {0, 30, Mode::V_SYNC, false, 5, 25},
      {60, 0, Mode::TARGET_FRAME_RATE, false, 5, 25},
      {-1, -1, Mode::DEFAULT, false, 5, 25},
  };
  auto& time = world.GetTime();
  time.SetDisplayRefreshRate(60.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " / " + std::to_string(c.fixed));
    master->SetFrameRate(25, Mode::TARGET_FRAME_RATE);
    // This must follow SetFrameRate, which writes the interval itself and would replace the 5 with
    // 0.
    time.SetSyncInterval(5);
    master->SetFixedFrameRate(c.target, c.fixed, c.mode);
    EXPECT_EQ(time.SyncInterval(), c.vsync);
    EXPECT_EQ(time.FrameRateTarget(), c.engine_target);
    EXPECT_EQ(master->GetTargetFrameRate(), c.applied ? c.target : 25);
    EXPECT_EQ(master->GetFixedFrameRate(), c.applied ? c.fixed : 0);
  }
}

struct StepCase {
  std::string name;
  int fixed_rate;  // 0: the engine's frame time
  float time_scale;
  float frame;  // the real frame time the world steps with
  float seconds;
  float sixtieths;
};

TEST_F(MasterTimeTest, TheStepComesFromTheFixedRateOrTheEnginesScaledFrameTime) {
  // A fixed rate sets the step alone: at 30 it is 1/30 second, or 2 sixtieths, whatever the frame
  // or time scale. Otherwise the scaled frame counts: 0.025 * 0.5 = 0.0125 seconds, or 0.75
  // sixtieths. A frame of 2 seconds is cut to 1/3 second, or 20 sixtieths.
  const std::vector<StepCase> cases = {
      {"fixed 30 ignores the frame", 30, 1.0f, 0.1f, 1.0f / 30.0f, 2.0f},
      {"fixed 60 is one sixtieth", 60, 0.25f, 0.004f, 1.0f / 60.0f, 1.0f},
      {"fixed rate ignores a paused engine", 60, 0.0f, 0.016f, 1.0f / 60.0f, 1.0f},
      {"engine frame", 0, 1.0f, 0.025f, 0.025f, 0.025f * 60.0f},
      {"engine frame, scaled", 0, 0.5f, 0.025f, 0.0125f, 0.0125f * 60.0f},
      {"engine paused", 0, 0.0f, 0.016f, 0.0f, 0.0f},
      {"engine frame, cut to the longest step", 0, 1.0f, 2.0f, 1.0f / 3.0f, (1.0f / 3.0f) * 60.0f},
  };
  auto& time = world.GetTime();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fixed_rate > 0) {
      master->SetFixedFrameRate(60, c.fixed_rate, Mode::TARGET_FRAME_RATE);
    } else {
      master->SetFrameRate(60, Mode::TARGET_FRAME_RATE);
    }
    time.SetTimeScale(c.time_scale);
    // Three equal frames must give three equal steps, which shows that nothing adds up between
    // updates. The world steps first because the update reads the frame time that this leaves
    // behind.
    for (int frame = 0; frame < 3; ++frame) {
      world.Step(c.frame);
      master->SystemUpdate();
      EXPECT_EQ(master->GetDeltaTimeSecond(), c.seconds);
      EXPECT_EQ(master->GetDeltaTime60(), c.sixtieths);
    }
  }
}

// Master rates over consecutive updates as runs: {count, rate}.
struct Run {
  int count;
  float rate;
};
struct SlowCase {
  std::string name;
  int fixed_rate;
  std::function<void(MasterDeltaTimeSystem&)> start;
  std::vector<Run> runs;
};

TEST_F(MasterTimeTest, SlowDownsMultiplyAndEachLastsItsDurationInSixtieths) {
  // Durations shrink by the step in sixtieths after the rate has been applied. A duration of 2.5
  // at one sixtieth a step is seen as 2.5, 1.5 and 0.5, hence three updates. At a fixed rate of 30
  // each step takes 2, so 30 lasts 15 updates.
  const std::vector<SlowCase> cases = {
      {"one slow-down lasts exactly its duration", 60, [](auto& m) { m.SetSlow(0.5f, 30.0f); }, {{30, 0.5f}, {2, 1.0f}}},
      {"two multiply while both run", 60,
       [](auto& m) {
         m.SetSlow(0.5f, 10.0f);
         m.SetSlow(0.5f, 20.0f);
       },
       {{10, 0.25f}, {10, 0.5f}, {1, 1.0f}}},
      {"a part of a sixtieth still counts", 60, [](auto& m) { m.SetSlow(0.25f, 2.5f); }, {{3, 0.25f}, {1, 1.0f}}},
      {"at 30 frames a second a step is two sixtieths", 30, [](auto& m) { m.SetSlow(0.5f, 30.0f); },
       {{15, 0.5f}, {1, 1.0f}}},
      {"a duration of zero is ignored", 60, [](auto& m) { m.SetSlow(0.5f, 0.0f); }, {{2, 1.0f}}},
      {"a negative duration is ignored", 60, [](auto& m) { m.SetSlow(0.5f, -5.0f); }, {{2, 1.0f}}},
      {"a rate above one speeds up", 60, [](auto& m) { m.SetSlow(2.0f, 1.0f); }, {{1, 2.0f}, {1, 1.0f}}},
      {"clearing still applies each once", 60,
       [](auto& m) {
         m.SetSlow(0.5f, 100.0f);
         m.SetSlow(0.5f, 100.0f);
         m.ClearSlow();
       },
       {{1, 0.25f}, {2, 1.0f}}},
      {"finalize drops every slow-down", 60,
       [](auto& m) {
         m.SetSlow(0.5f, 100.0f);
         m.SystemFinalize();
       },
       {{2, 1.0f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the slow-downs of the case before, since the master is shared by all cases.
    master->SystemFinalize();
    master->SetFixedFrameRate(60, c.fixed_rate, Mode::TARGET_FRAME_RATE);
    c.start(*master);
    int update = 0;
    for (const auto& run : c.runs) {
      for (int i = 0; i < run.count; ++i, ++update) {
        master->SystemUpdate();
        ASSERT_EQ(master->GetMasterDeltaTimeRate(), run.rate) << "update " << update;
      }
    }
  }
}

TEST_F(MasterTimeTest, ClearSlowWhileASlowDownRunsEndsItAfterOneMoreUpdate) {
  master->SetSlow(0.5f, 30.0f);
  for (int i = 0; i < 5; ++i) master->SystemUpdate();
  master->ClearSlow();
  master->SystemUpdate();
  EXPECT_EQ(master->GetMasterDeltaTimeRate(), 0.5f);
  master->SystemUpdate();
  EXPECT_EQ(master->GetMasterDeltaTimeRate(), 1.0f);
}

TEST_F(MasterTimeTest, TheStepsLeaveTheSlowRateToTheirConsumers) {
  master->SetSlow(0.5f, 30.0f);
  master->SystemUpdate();
  EXPECT_EQ(master->GetMasterDeltaTimeRate(), 0.5f);
  EXPECT_EQ(master->GetDeltaTimeSecond(), 1.0f / 60.0f);
  EXPECT_EQ(master->GetDeltaTime60(), 1.0f);
}

TEST_F(MasterTimeTest, UpdateDeltaTimeRateAloneCountsDownByTheLastStep) {
  master->SetFixedFrameRate(60, 30, Mode::TARGET_FRAME_RATE);
  master->SystemUpdate();  // a step of two sixtieths
  // Added after the update, so its 4 sixtieths are still whole. Each call below takes off the
  // stored step of 2, going 4, 2, 0, and the third call finds nothing left. With a step of one
  // sixtieth the third call would still give 0.5.
  master->SetSlow(0.5f, 4.0f);
  master->UpdateDeltaTimeRate();
  EXPECT_EQ(master->GetMasterDeltaTimeRate(), 0.5f);
  master->UpdateDeltaTimeRate();
  EXPECT_EQ(master->GetMasterDeltaTimeRate(), 0.5f);
  master->UpdateDeltaTimeRate();
  EXPECT_EQ(master->GetMasterDeltaTimeRate(), 1.0f);
}

}  // namespace
}  // namespace vemlo
