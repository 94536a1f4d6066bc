/*
 * Draws translucent shapes and text into an in-memory grid of colours and writes it out as a PNG.
 * Row 0 is the bottom row, so y grows upwards until WritePng turns the rows over. Text and
 * outlines are built from FillRect, and rectangles and ellipses reach the pixels through Blend,
 * which does the clipping and mixing; Fill alone overwrites directly.
 */
#include "showcase/record/FrameCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/Errors.h"
#include "engine/image/Png.h"
#include "showcase/record/PixelFont.h"

namespace game::showcase {

using engine::Color;

FrameCanvas::FrameCanvas(int width, int height) : width_(width), height_(height) {
  if (width < 1 || height < 1) throw engine::ArgumentOutOfRangeError("A canvas needs at least one pixel.");
  // Both factors are widened before multiplying, so that a large canvas does not overflow int.
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Color::Black());
}

Color FrameCanvas::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw engine::ArgumentOutOfRangeError("Outside the canvas.");
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void FrameCanvas::Fill(const Color& color) { std::fill(pixels_.begin(), pixels_.end(), color); }

// Pixels off the canvas and colours with no alpha are ignored, so callers may draw past the edges.
// Alpha above 1 counts as 1: red 1.0 at alpha 0.25 over red 0.2 gives 0.25 + 0.15 = 0.4.
void FrameCanvas::Blend(int x, int y, const Color& color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || color.a <= 0.0f) return;
  Color& dst = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
  const float a = std::min(1.0f, color.a);
  dst = {color.r * a + dst.r * (1.0f - a), color.g * a + dst.g * (1.0f - a), color.b * a + dst.b * (1.0f - a), 1.0f};
}

// Covers the pixels whose centres lie from the lower edge up to, but not including, the upper one.
// From 1.2 to 3.5 that is pixels 1 and 2, with centres 1.5 and 2.5. Rectangles sharing an edge
// therefore neither leave a gap nor blend a pixel twice. Corners may come in either order.
void FrameCanvas::FillRect(float x0, float y0, float x1, float y1, const Color& color) {
  const int ix0 = std::max(0, static_cast<int>(std::ceil(std::min(x0, x1) - 0.5f)));
  const int ix1 = std::min(width_, static_cast<int>(std::ceil(std::max(x0, x1) - 0.5f)));
  const int iy0 = std::max(0, static_cast<int>(std::ceil(std::min(y0, y1) - 0.5f)));
  const int iy1 = std::min(height_, static_cast<int>(std::ceil(std::max(y0, y1) - 0.5f)));
  for (int y = iy0; y < iy1; ++y)
    for (int x = ix0; x < ix1; ++x) Blend(x, y, color);
}

void FrameCanvas::FillEllipse(float cx, float cy, float rx, float ry, const Color& color) {
  if (rx <= 0.0f || ry <= 0.0f) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(cx - rx)));
  const int x1 = std::min(width_, static_cast<int>(std::ceil(cx + rx)));
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - ry)));
  const int y1 = std::min(height_, static_cast<int>(std::ceil(cy + ry)));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f - cx) / rx;
      const float dy = (static_cast<float>(y) + 0.5f - cy) / ry;
      // Tests the pixel's centre, scaled so that the rim lies at distance 1. For centre 2,2 and
      // radii 2, pixel 0,0 gives 0.5625 + 0.5625 and stays out, while pixel 0,1 gives 0.625 and is
      // filled.
      if (dx * dx + dy * dy <= 1.0f) Blend(x, y, color);
    }
  }
}

// The side strips stop short of the top and bottom ones, so a translucent colour is not blended
// twice at the corners. Unlike FillRect it needs x0 <= x1 and y0 <= y1, since the thickness is
// measured inwards from each edge.
void FrameCanvas::StrokeRect(float x0, float y0, float x1, float y1, float thickness, const Color& color) {
  FillRect(x0, y0, x1, y0 + thickness, color);
  FillRect(x0, y1 - thickness, x1, y1, color);
  FillRect(x0, y0 + thickness, x0 + thickness, y1 - thickness, color);
  FillRect(x1 - thickness, y0 + thickness, x1, y1 - thickness, color);
}

// Sets the text on a single line, neither wrapped nor clipped to the box; text wider than the box
// runs over its edges.
void FrameCanvas::DrawText(std::string_view utf8, float x0, float y0, float x1, float y1, float pixel,
                           engine::TextAlign alignment, const Color& color) {
  int count = 0;
  PixelFont::ForEachCharacter(utf8, [&](char32_t) { ++count; });
  // A character's cell is its glyph and one column of space, as wide as the engine lays out a
  // character (PixelFont::PixelFor), so the text takes the width its layout gave it.
  const float advance = static_cast<float>(PixelFont::WIDTH + 1) * pixel;
  const float width = static_cast<float>(count) * advance;
  const float height = static_cast<float>(PixelFont::HEIGHT) * pixel;
  // Relies on the numeric order of TextAlign: 5 gives column 2 and row 1, so right and middle.
  const int column = static_cast<int>(alignment) % 3;  // left, centre, right
  const int row = static_cast<int>(alignment) / 3;     // upper, middle, lower
  const float left = column == 0 ? x0 : column == 1 ? (x0 + x1 - width) / 2.0f : x1 - width;
  const float bottom = row == 0 ? y1 - height : row == 1 ? (y0 + y1 - height) / 2.0f : y0;
  float x = left;
  PixelFont::ForEachCharacter(utf8, [&](char32_t c) {
    const auto& glyph = PixelFont::Of(c);
    for (int r = 0; r < PixelFont::HEIGHT; ++r) {
      for (int k = 0; k < PixelFont::WIDTH; ++k) {
        // Bit 0x10 is the glyph's leftmost column, so k = 2 tests 0x04. Glyph rows count from the
        // top, hence the reversed r below.
        if (!(glyph[static_cast<std::size_t>(r)] & (0x10 >> k))) continue;
        const float px = x + static_cast<float>(k) * pixel;
        const float py = bottom + static_cast<float>(PixelFont::HEIGHT - 1 - r) * pixel;
        FillRect(px, py, px + pixel, py + pixel, color);
      }
    }
    x += advance;
  });
}

void FrameCanvas::WritePng(const std::filesystem::path& file) const {
  engine::Bytes rgba;
  rgba.reserve(pixels_.size() * 4u);
  for (int y = height_ - 1; y >= 0; --y) {  // PNG rows run top down
    for (int x = 0; x < width_; ++x) {
      const engine::Rgba8 c = engine::ToRgba8(At(x, y));
      rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    }
  }
  engine::WritePngFile(file.string(), static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_), rgba);
}

}  // namespace game::showcase
