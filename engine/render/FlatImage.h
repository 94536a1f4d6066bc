#pragma once
// A picture that flat renderers and UI images show: a named rectangle of pixels. Pictures are shared
// and compared by identity.

#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"

namespace engine {

class FlatImage final : public Object {
 public:
  static constexpr float kDefaultPixelsPerUnit = 100.0f;

  // A size below zero, or pixels per unit not above zero, is an argument error.
  FlatImage(std::string name, int width, int height, float pixels_per_unit = kDefaultPixelsPerUnit,
         Color average_color = Color::White());
  [[nodiscard]] static std::shared_ptr<FlatImage> Create(std::string name, int width, int height,
                                                      float pixels_per_unit = kDefaultPixelsPerUnit,
                                                      Color average_color = Color::White()) {
    return std::make_shared<FlatImage>(std::move(name), width, height, pixels_per_unit, average_color);
  }

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  [[nodiscard]] int Width() const noexcept { return width_; }
  [[nodiscard]] int Height() const noexcept { return height_; }
  [[nodiscard]] float PixelsPerWorldUnit() const noexcept { return pixels_per_unit_; }
  // The size in world units: pixels divided by pixels per unit.
  [[nodiscard]] Vector2 WorldSize() const noexcept {
    return {static_cast<float>(width_) / pixels_per_unit_, static_cast<float>(height_) / pixels_per_unit_};
  }
  // One colour that stands for the whole picture in a headless drawing.
  [[nodiscard]] Color AverageColor() const noexcept { return average_color_; }

 private:
  std::string name_;
  int width_;
  int height_;
  float pixels_per_unit_;
  Color average_color_;
};

}  // namespace engine
