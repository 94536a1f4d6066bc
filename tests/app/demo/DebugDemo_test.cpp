// The debug demo's generated textures as it writes them: each one eight times larger, the right
// way up, its transparent parts kept.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "app/demo/PngPicture.h"
#include "app/demo/RunDemo.h"
#include "debug/menu/DebugMenuUtility.h"

namespace vemlo::demo {
namespace {

using ::testing::HasSubstr;

// Runs the demo into a fresh folder, then calls the same generators again and holds each PNG pixel
// against the texel it was enlarged from.
TEST(DebugDemo, WritesEachGeneratedTextureEightTimesLargerWithItsAlpha) {
  std::random_device seed;
  // The random suffix keeps runs apart, so a picture left by another run can't stand in for one
  // this run failed to write.
  const auto folder = std::filesystem::temp_directory_path() / ("debug_demo_" + std::to_string(seed()));
  std::string out;
  ASSERT_EQ(RunDemo("debug", {"--data", (folder / "data").string(), "--textures", (folder / "textures").string()}, out), 0) << out;

  constexpr int kSize = DebugMenuUtility::SLICED_TEXTURE_SIZE;
  for (const auto& name : {"rect.png", "convex_rect.png", "sunken_rect.png", "checkmark.png", "arrow.png"})
    EXPECT_THAT(out, HasSubstr("wrote " + (folder / "textures" / name).string()));
  // Two that differ from top to bottom, so a picture upside down shows.
  const std::pair<const char*, std::shared_ptr<engine::Texture> (*)(int)> textures[] = {
      {"convex_rect.png", &DebugMenuUtility::GenerateConvexRectTexture},
      {"checkmark.png", &DebugMenuUtility::GenerateCheckmarkTexture},
  };
  for (const auto& [name, generate] : textures) {
    SCOPED_TRACE(name);
    const auto texture = generate(kSize);
    const Picture picture = ReadPng(folder / "textures" / name);
    ASSERT_EQ(picture.width, kSize * 8);
    ASSERT_EQ(picture.height, kSize * 8);
    // Counted rather than expected pixel by pixel, so a wrong picture gives one failure with a
    // total instead of thousands.
    int mismatches = 0;
    bool see_through = false;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const std::uint8_t* p = picture.At(x, y);
        // Integer division maps each 8 by 8 block to one texel: x 0 to 7 read texel 0, x 8 to 15
        // read texel 1. Picture::At counts y from the bottom, so a flipped file mismatches here.
        const engine::Rgba8 expected = engine::ToRgba8(texture->GetPixel(x / 8, y / 8));
        if (engine::Rgba8{p[0], p[1], p[2], p[3]} != expected) ++mismatches;
        // Shows that the alpha comparison had something to compare: a fully opaque pair would also
        // match.
        see_through = see_through || p[3] < 255;
      }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(see_through) << "both textures have transparent parts";
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vemlo::demo
