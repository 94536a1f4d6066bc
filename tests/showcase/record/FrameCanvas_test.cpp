// The software canvas of frame snapshots, its PNG file and its pixel font.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "engine/Errors.h"
#include "engine/image/Png.h"
#include "showcase/record/FrameCanvas.h"
#include "showcase/record/PixelFont.h"

namespace game::showcase {
namespace {

// Draws on small canvases and reads single pixels back, from memory or from a written PNG, and
// checks the font's glyph lookup and text decoding. The canvas has its origin at the lower left,
// while the PNG starts with the top row, so the file test has to turn the rows over. The fixture
// gives each test a folder that exists before the test body and is removed with its content
// afterwards.
class FrameCanvasTest : public ::testing::Test {
 protected:
  // The process id keeps test programs running side by side apart, and the fixture's address
  // separates fixtures alive at once in one process.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("giftbox_canvas_" + std::to_string(::getpid()) +
                               "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  FrameCanvasTest() { std::filesystem::create_directories(dir); }
  ~FrameCanvasTest() override { std::filesystem::remove_all(dir); }
};

TEST_F(FrameCanvasTest, ShapesAndTextLandWhereTheyAreDrawn) {
  FrameCanvas canvas(40, 20);
  canvas.Fill(engine::Color::Black());
  canvas.FillRect(2, 2, 6, 6, engine::Color::Red());
  EXPECT_EQ(canvas.At(3, 3), engine::Color::Red());
  // The rectangle from 2 to 6 covers pixels 2 to 5 in each direction.
  EXPECT_EQ(canvas.At(6, 6), engine::Color::Black()) << "the far edge is outside";
  canvas.FillRect(2, 2, 6, 6, {0.0f, 0.0f, 1.0f, 0.5f});
  // Half of the blue is mixed with half of the red below it, and the canvas stays opaque.
  EXPECT_EQ(canvas.At(3, 3), (engine::Color{0.5f, 0.0f, 0.5f, 1.0f}));
  canvas.FillEllipse(30, 10, 4, 4, engine::Color::Green());
  EXPECT_EQ(canvas.At(30, 10), engine::Color::Green());
  // This is a corner of the ellipse's bounding box. Four pixels off in both directions gives 1 + 1
  // = 2 in the ellipse equation, so it lies outside.
  EXPECT_EQ(canvas.At(26, 6), engine::Color::Black());
  canvas.FillRect(-10, -10, 100, 1, engine::Color::White());  // clipped, not an error
  EXPECT_EQ(canvas.At(0, 0), engine::Color::White());

  // A "1" drawn one canvas pixel per font pixel, lower-left at (10, 5): its stem is column 2.
  FrameCanvas text(20, 20);
  text.DrawText("1", 10, 5, 15, 12, 1.0f, engine::TextAlign::BottomLeft, engine::Color::White());
  // The glyph is seven font pixels high, so the stem fills rows 5 to 11 at x = 10 + 2.
  for (int row = 0; row < 7; ++row) EXPECT_EQ(text.At(12, 5 + row), engine::Color::White()) << row;
  EXPECT_EQ(text.At(10, 5), engine::Color::Black());
  EXPECT_EQ(text.At(11, 5), engine::Color::White()) << "the foot";
}

TEST_F(FrameCanvasTest, WritesAPngThatReadsBackTheSamePixels) {
  FrameCanvas canvas(3, 2);
  canvas.Fill(engine::Color::Black());
  canvas.Blend(0, 0, engine::Color::Red());    // lower left
  canvas.Blend(2, 1, engine::Color::Blue());   // upper right
  const auto file = dir / "frame.png";
  canvas.WritePng(file);

  const engine::RgbaImage image = engine::ReadPngFile(file.string());
  const engine::Bytes& pixels = image.pixels;
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  // PNG rows run top down: the upper-right blue pixel comes first.
  EXPECT_EQ(pixels[2 * 4 + 2], 255);
  // A byte's index is (row * width + column) * 4 + channel, so 2 * 4 is the red of column 2 in the
  // top row.
  EXPECT_EQ(pixels[2 * 4 + 0], 0);
  // The canvas's lower-left pixel lands in image row 1, which makes byte 12 its red and byte 15
  // its alpha.
  EXPECT_EQ(pixels[(1 * 3 + 0) * 4 + 0], 255);
  EXPECT_EQ(pixels[(1 * 3 + 0) * 4 + 3], 255);

  // Missing parent folders are not created; the write fails with an error.
  EXPECT_THROW(canvas.WritePng(dir / "no" / "such" / "folder.png"), engine::Error);
}

TEST(PixelFont, KnowsTheSignsOfTheGamesTexts) {
  // The font has no glyph for this character, so it yields the one used for unknown signs.
  const auto& unknown = PixelFont::Of(U'\u3042');
  for (const char32_t c : {U'0', U'9', U'A', U'Z', U':', U'!', U'\u00D7'}) EXPECT_NE(PixelFont::Of(c), unknown);
  EXPECT_EQ(PixelFont::Of(U'a'), PixelFont::Of(U'A'));
  std::u32string seen;
  // The sign's two bytes must arrive as one character.
  PixelFont::ForEachCharacter("COMBO \xC3\x97 2", [&](char32_t c) { seen += c; });
  EXPECT_EQ(seen, U"COMBO \u00D7 2");
}

}  // namespace
}  // namespace game::showcase
