#pragma once
// A 2D texture of 8-bit RGBA pixels, written pixel by pixel and then uploaded with Apply(). Pixel
// (0, 0) is the lower-left corner; rows run upwards.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/math/Color.h"

namespace engine {

enum class TextureFilter { Nearest, Linear };
enum class TextureWrap { Tile, Clamp };

class Texture final : public Object {
 public:
  // Both sides at least 1; anything else is an argument error. The pixels start transparent black.
  Texture(int width, int height);
  [[nodiscard]] static std::shared_ptr<Texture> Create(int width, int height);

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  [[nodiscard]] int Width() const noexcept { return width_; }
  [[nodiscard]] int Height() const noexcept { return height_; }
  [[nodiscard]] TextureFilter Filter() const noexcept { return filter_; }
  void SetFilter(TextureFilter filter) noexcept { filter_ = filter; }
  [[nodiscard]] TextureWrap Wrap() const noexcept { return wrap_; }
  void SetWrap(TextureWrap wrap) noexcept { wrap_ = wrap; }

  // A pixel outside the texture is an argument error. Colours are stored as 8-bit channels, so a
  // pixel reads back rounded to the nearest 1/255.
  void SetPixel(int x, int y, const Color& color);
  [[nodiscard]] Color GetPixel(int x, int y) const;
  // Row by row from the bottom; the count must be Width() × Height().
  void SetAllPixels(const std::vector<Color>& colors);
  [[nodiscard]] const std::vector<Rgba8>& PixelsRgba8() const noexcept { return pixels_; }

  // Uploads the written pixels: what a renderer draws is the state of the last Apply().
  void Apply();
  [[nodiscard]] bool HasUnappliedChanges() const noexcept { return dirty_; }
  [[nodiscard]] std::uint64_t AppliedVersion() const noexcept { return applied_version_; }

 private:
  [[nodiscard]] std::size_t IndexOf(int x, int y) const;

  std::string name_;
  int width_;
  int height_;
  TextureFilter filter_ = TextureFilter::Linear;
  TextureWrap wrap_ = TextureWrap::Tile;
  std::vector<Rgba8> pixels_;
  bool dirty_ = false;
  std::uint64_t applied_version_ = 0;
};

}  // namespace engine
