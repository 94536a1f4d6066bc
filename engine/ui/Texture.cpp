/*
 * Keeps the pixels in one array, row after row, and records whether they changed since the last
 * Apply. Single-pixel access goes through IndexOf, which checks the bounds before computing the
 * position; writes set the dirty flag, and Apply clears it and raises the version.
 */
#include "engine/ui/Texture.h"

#include <string>

#include "engine/Errors.h"

namespace engine {

Texture::Texture(int width, int height) : width_(width), height_(height) {
  if (width < 1 || height < 1)
    throw ArgumentError("A texture needs at least 1 x 1 pixels, not " + std::to_string(width) + " x " +
                        std::to_string(height) + ".");
  // Widened before multiplying, so the product is not computed in int.
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Rgba8{0, 0, 0, 0});
}

std::shared_ptr<Texture> Texture::Create(int width, int height) { return std::make_shared<Texture>(width, height); }

std::size_t Texture::IndexOf(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    throw ArgumentOutOfRangeError("Pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                  ") lies outside the " + std::to_string(width_) + " x " + std::to_string(height_) +
                                  " texture.");
  // In a texture 4 pixels wide, pixel (1, 2) has index 2 * 4 + 1 = 9.
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
}

void Texture::SetPixel(int x, int y, const Color& color) {
  pixels_[IndexOf(x, y)] = ToRgba8(color);
  dirty_ = true;
}

Color Texture::GetPixel(int x, int y) const { return ToColor(pixels_[IndexOf(x, y)]); }

void Texture::SetAllPixels(const std::vector<Color>& colors) {
  // Checked before the first write, so a wrong count leaves the pixels as they were.
  if (colors.size() != pixels_.size())
    throw ArgumentError("Expected " + std::to_string(pixels_.size()) + " pixels, got " +
                        std::to_string(colors.size()) + ".");
  for (std::size_t i = 0; i < colors.size(); ++i) pixels_[i] = ToRgba8(colors[i]);
  dirty_ = true;
}

void Texture::Apply() {
  dirty_ = false;
  ++applied_version_;
}

}  // namespace engine
