#pragma once
// What the tab bar and the window header are built from: rectangles laid out in their parent,
// sliced images of generated textures, and texts in the built-in font.

#include <string>

#include "engine/Entity.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiText.h"

namespace vemlo::internal {

struct RectLayout {
  engine::Vector2 pivot;
  engine::Vector2 anchor_low;
  engine::Vector2 anchor_high;
  engine::Vector2 position;
  engine::Vector2 size;
};

// Stretched over the parent's whole rectangle.
inline constexpr RectLayout kFillParent{{0.5f, 0.5f}, {0, 0}, {1, 1}, {0, 0}, {0, 0}};

// Gives the entity's rectangle (added when missing) that layout.
void Lay(engine::Entity& entity, const RectLayout& layout);
// A UI image showing the sliced picture of a generated texture, tinted.
engine::Ref<engine::UiImage> AddSlicedImage(engine::Entity& entity, std::shared_ptr<engine::Texture> texture,
                                            const engine::Color& tint = engine::Color::White());
// A text in the built-in font, size 48, centred and overflowing both ways.
engine::Ref<engine::UiText> AddLabel(engine::Entity& entity, const std::string& text, const engine::Color& color);

}  // namespace vemlo::internal
