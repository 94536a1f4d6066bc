#pragma once
// How a particle system beside it is drawn: a colour, a size factor on each particle's size, and the
// sorting layer id that orders it among other renderers (higher ids draw later).

#include <memory>

#include "engine/Component.h"
#include "engine/math/Color.h"

namespace engine {

class ParticleRenderer : public Component {
 public:
  ParticleRenderer() = default;
  ParticleRenderer(Color color, float size) : color_(color), size_(size) {}

  [[nodiscard]] Color GetColor() const noexcept { return color_; }
  void SetColor(const Color& color) noexcept { color_ = color; }
  [[nodiscard]] float Size() const noexcept { return size_; }
  void SetSize(float size) noexcept { size_ = size; }
  [[nodiscard]] int SortingLayerId() const noexcept { return sorting_layer_id_; }
  void SetSortingLayerId(int id) noexcept { sorting_layer_id_ = id; }

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override {
    auto copy = std::make_shared<ParticleRenderer>(color_, size_);
    copy->sorting_layer_id_ = sorting_layer_id_;
    return copy;
  }

 private:
  Color color_ = Color::White();
  float size_ = 1.0f;
  int sorting_layer_id_ = 0;
};

}  // namespace engine
