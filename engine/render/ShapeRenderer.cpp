/*
 * Bounds-checks access to single material slots and copies a renderer for cloning.
 */
#include "engine/render/ShapeRenderer.h"

#include <string>

namespace engine {

namespace {

void CheckSlot(std::size_t index, std::size_t count) {
  // With 2 slots, indexes 0 and 1 pass and 2 throws; an empty list refuses every index.
  if (index >= count)
    throw ArgumentOutOfRangeError("Material slot " + std::to_string(index) + " is outside the renderer's " +
                                  std::to_string(count) + " slots.");
}

}  // namespace

const std::shared_ptr<Material>& ShapeRenderer::GetMaterial(std::size_t index) const {
  CheckSlot(index, materials_.size());
  return materials_[index];
}

void ShapeRenderer::SetMaterial(std::size_t index, std::shared_ptr<Material> material) {
  CheckSlot(index, materials_.size());
  materials_[index] = std::move(material);
}

std::shared_ptr<Component> ShapeRenderer::OnClone() const {
  // The copy gets its own slot list but shares the Material objects, so recolouring one shows in
  // both renderers.
  auto copy = std::make_shared<ShapeRenderer>(materials_);
  copy->shape_ = shape_;
  copy->size_ = size_;
  return copy;
}

}  // namespace engine
