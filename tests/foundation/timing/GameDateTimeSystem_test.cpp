/*
 * Checks a clock that reports UTC shifted by a target timezone, nine hours by default or as set by
 * a parameter. The fixture builds one clock in its own world, and the tests hand it parameters
 * filled by hand or loaded from JSON. ExpectOffset then brackets each reading between two reads of
 * the system clock, so no test depends on the exact moment it runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "foundation/timing/GameDateTimeSystem.h"

namespace vemlo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class GameDateTimeSystemTest : public ::testing::Test {
 protected:
  // GetInstance hands out a static instance, so it is reset before the clock is added and again in
  // the destructor, whose body runs while `world` still exists.
  GameDateTimeSystemTest() {
    GameDateTimeSystem::ResetForTests();
    clock = world.CreateEntity("Clock")->Add<GameDateTimeSystem>();
  }
  ~GameDateTimeSystemTest() override { GameDateTimeSystem::ResetForTests(); }

  // GetNow lies between UTC now plus `offset`, read before and after the call.
  void ExpectOffset(std::chrono::minutes offset) const {
    const auto before = std::chrono::system_clock::now();
    const auto now = clock->GetNow();
    const auto after = std::chrono::system_clock::now();
    EXPECT_GE(now, before + offset);
    EXPECT_LE(now, after + offset);
  }

  engine::World world;
  engine::Ref<GameDateTimeSystem> clock;
};

TEST_F(GameDateTimeSystemTest, TellsTimeNineHoursAheadOfUtcByDefault) {
  EXPECT_EQ(GameDateTimeSystem::GetInstance(), clock);
  ExpectOffset(9h);
}

struct ZoneCase {
  int hour;
  int minute;
  std::chrono::minutes offset;
};

TEST_F(GameDateTimeSystemTest, AParameterMovesTheClockByItsHoursAndMinutes) {
  // Hours and minutes are summed with their own signs: {-1, 15} is -60 + 15 = -45 minutes, not
  // -75.
  const std::vector<ZoneCase> cases = {{0, 0, 0min}, {5, 30, 5h + 30min}, {-3, -30, -(3h + 30min)}, {-1, 15, -45min}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
    GameDateTimeParameter parameter;
    parameter.m_TargetTimezoneHour = c.hour;
    parameter.m_TargetTimezoneMinute = c.minute;
    clock->SetParameter(parameter);
    EXPECT_EQ(clock->GetTargetTimezoneHour(), c.hour);
    EXPECT_EQ(clock->GetTargetTimezoneMinute(), c.minute);
    ExpectOffset(c.offset);
  }
}

TEST_F(GameDateTimeSystemTest, TheParameterIsAnAuthoredDataAsset) {
  const auto root = fs::temp_directory_path() / ("clock_" + std::to_string(std::random_device{}()));
  fs::create_directories(root / "settings");
  std::ofstream(root / "settings" / "clock.json") << R"({"m_TargetTimezoneHour": 5, "m_TargetTimezoneMinute": 45})";
  std::ofstream(root / "settings" / "empty.json") << "{}";

  auto& assets = world.Service<engine::DataAssets>();
  assets.SetContentRoot(root);
  const auto parameter = assets.Load<GameDateTimeParameter>("settings/clock");
  const auto defaults = assets.Load<GameDateTimeParameter>("settings/empty");
  // Both assets must be fully read by now, as the checks below run without the files.
  fs::remove_all(root);

  EXPECT_EQ(defaults->m_TargetTimezoneHour, 9);
  EXPECT_EQ(defaults->m_TargetTimezoneMinute, 0);
  clock->SetParameter(*parameter);
  ExpectOffset(5h + 45min);
}

}  // namespace
}  // namespace vemlo
