#pragma once
// A world with a registered master time system; by default every master step is exactly one
// sixtieth of a second (a fixed rate of 60), so durations count in updates.

#include <gtest/gtest.h>

#include "engine/World.h"
#include "foundation/timing/MasterDeltaTimeSystem.h"

namespace vemlo::testing {

class MasterTimeTest : public ::testing::Test {
 protected:
  MasterTimeTest() {
    MasterDeltaTimeSystem::ResetForTests();
    master = world.CreateEntity("Timing")->Add<MasterDeltaTimeSystem>();
    master->SystemInitialize();
    master->SetFixedFrameRate(60, 60, MasterDeltaTimeSystem::E_FIXED_FPS_MODE::TARGET_FRAME_RATE);
  }
  ~MasterTimeTest() override { MasterDeltaTimeSystem::ResetForTests(); }

  engine::World world;
  engine::Ref<MasterDeltaTimeSystem> master;
};

}  // namespace vemlo::testing
