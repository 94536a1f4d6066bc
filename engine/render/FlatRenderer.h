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
  explicit FlatRenderer(std::shared_ptr<FlatImage> sprite) : sprite_(std::move(sprite)) {}

  // The picture shown, or null for none.
  [[nodiscard]] const std::shared_ptr<FlatImage>& GetSprite() const noexcept { return sprite_; }
  void SetSprite(std::shared_ptr<FlatImage> sprite) noexcept { sprite_ = std::move(sprite); }
  [[nodiscard]] Color GetColor() const noexcept { return color_; }
  void SetColor(Color color) noexcept { color_ = color; }

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override {
    auto copy = std::make_shared<FlatRenderer>(sprite_);
    copy->color_ = color_;
    return copy;
  }

 private:
  std::shared_ptr<FlatImage> sprite_;
  Color color_ = Color::White();
};

}  // namespace engine
