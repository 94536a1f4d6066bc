#pragma once
// A software picture for headless runs: rectangles, ellipses and pixel-font text blended onto an RGBA
// canvas, written as a PNG file, so that a person can look at a frame that was never on a screen.

#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/math/Color.h"
#include "engine/ui/UiText.h"

namespace game::showcase {

// An RGBA picture with its origin at the lower left, drawn with alpha blending.
class FrameCanvas {
 public:
  FrameCanvas(int width, int height);

  [[nodiscard]] int Width() const noexcept { return width_; }
  [[nodiscard]] int Height() const noexcept { return height_; }
  [[nodiscard]] engine::Color At(int x, int y) const;

  void Fill(const engine::Color& color);
  // Pixels whose centres lie inside, blended by the colour's alpha.
  void FillRect(float x0, float y0, float x1, float y1, const engine::Color& color);
  void FillEllipse(float cx, float cy, float rx, float ry, const engine::Color& color);
  void StrokeRect(float x0, float y0, float x1, float y1, float thickness, const engine::Color& color);
  // Text in the pixel font, `pixel` canvas pixels per font pixel, aligned in the box; each character
  // takes PixelFont::WIDTH + 1 font pixels.
  void DrawText(std::string_view utf8, float x0, float y0, float x1, float y1, float pixel,
                engine::TextAlign alignment, const engine::Color& color);
  // Blends one pixel; outside the canvas nothing happens.
  void Blend(int x, int y, const engine::Color& color);

  // Writes the canvas as an 8-bit RGBA PNG file, whole or not at all; failure is an engine error
  // naming the file. A canvas larger than a PNG may be is an argument error.
  void WritePng(const std::filesystem::path& file) const;

 private:
  int width_;
  int height_;
  std::vector<engine::Color> pixels_;
};

}  // namespace game::showcase
