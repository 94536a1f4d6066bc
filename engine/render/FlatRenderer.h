#pragma once
// Draws one picture on its entity, tinted by a colour.

#include <memory>

#include "engine/Component.h"
#include "engine/math/Color.h"
#include "engine/render/FlatImage.h"

namespace engine {

class FlatRenderer : public Component {
 public:
  FlatRenderer() = default;
  explicit FlatRenderer(std::shared_ptr<FlatImage> image) : image_(std::move(image)) {}

  // The picture shown, or null for none.
  [[nodiscard]] const std::shared_ptr<FlatImage>& Image() const noexcept { return image_; }
  void SetImage(std::shared_ptr<FlatImage> image) noexcept { image_ = std::move(image); }
  [[nodiscard]] Color GetColor() const noexcept { return color_; }
  void SetColor(Color color) noexcept { color_ = color; }

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override {
    auto copy = std::make_shared<FlatRenderer>(image_);
    copy->color_ = color_;
    return copy;
  }

 private:
  std::shared_ptr<FlatImage> image_;
  Color color_ = Color::White();
};

}  // namespace engine
