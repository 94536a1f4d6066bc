// The effects demo end to end through the real frame loop: its journal, and its pictures checked
// where the journal says the hand joint is.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo/PngPicture.h"
#include "app/demo/RunDemo.h"

namespace vemlo::demo {
namespace {

using ::testing::HasSubstr;

// The aura's glow is cyan: much more blue than red.
bool AuraNear(const Picture& picture, int x, int y) {
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      const std::uint8_t* p = picture.At(x + dx, y + dy);
      if (p[2] > 150 && p[2] > p[0] + 60) return true;
    }
  return false;
}

TEST(EffectsDemo, TheAuraFollowsTheHandJointAndThePoolsReuseTheirEffects) {
  std::random_device seed;
  const auto folder = std::filesystem::temp_directory_path() / ("effects_demo_" + std::to_string(seed()));
  std::string out;
  ASSERT_EQ(RunDemo("effects", {"--snapshot", folder.string(), "--every", "45"}, out), 0) << out;

  EXPECT_THAT(out, HasSubstr("f0001  play aura#1 (reused)"));
  EXPECT_THAT(out, HasSubstr("f0031  play sparks#3 (new)")) << "the first spark still lives: the pool grows";
  EXPECT_THAT(out, HasSubstr("f0121  aura#1 stopped: its end effect plays")) << "2 s after its play";
  EXPECT_THAT(out, HasSubstr("aura#1 back to its pool"));
  EXPECT_THAT(out, HasSubstr("f0152  play aura#1 (reused)"));

  // Frames 45 and 90 show the aura (it stops at 121): it is drawn where the joint is.
  const std::regex line(R"(f(\d{4})  snapshot (frame_\d{6}\.png): Hand at \(([\d.]+), ([\d.]+)\) px)");
  int checked = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    const int frame = std::stoi((*it)[1]);
    if (frame > 90) continue;
    const Picture picture = ReadPng(folder / (*it)[2].str());
    ASSERT_EQ(picture.width, 640);
    const int x = static_cast<int>(std::stof((*it)[3]));
    const int y = static_cast<int>(std::stof((*it)[4]));
    EXPECT_TRUE(AuraNear(picture, x, y)) << "frame " << frame << " at (" << x << ", " << y << ")";
    EXPECT_FALSE(AuraNear(picture, x + 150, y)) << "frame " << frame << ": nothing glows away from the hand";
    ++checked;
  }
  EXPECT_EQ(checked, 2);
  std::filesystem::remove_all(folder);
}

TEST(EffectsDemo, RefusesArgumentsItDoesNotKnow) {
  std::string out;
  EXPECT_EQ(RunDemo("effects", {"--frames", "3"}, out), 2);
  EXPECT_EQ(RunDemo("effects", {"--every", "3"}, out), 2);
}

}  // namespace
}  // namespace vemlo::demo
