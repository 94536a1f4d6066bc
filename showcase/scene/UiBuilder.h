#pragma once
// Small helpers that build UI elements under a parent, in the scene or inside a template (where
// components get no creation hook, so each element's rectangle is made first, explicitly).

#include <string>

#include "engine/World.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"
#include "engine/ui/UiButton.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiText.h"

namespace game::showcase {

class UiBuilder {
 public:
  explicit UiBuilder(engine::World& world) noexcept : world_(world) {}

  // An element whose centre sits at `centre` from its parent's centre.
  engine::Ref<engine::Entity> Rect(const engine::Ref<engine::Entity>& parent, const std::string& name,
                                   const engine::Vector2& centre, const engine::Vector2& size) const;
  engine::Ref<engine::UiImage> Image(const engine::Ref<engine::Entity>& parent, const std::string& name,
                                     const engine::Vector2& centre, const engine::Vector2& size,
                                     const engine::Color& color) const;
  // A text that does not catch the pointer, centred in its rectangle.
  engine::Ref<engine::UiText> Text(const engine::Ref<engine::Entity>& parent, const std::string& name,
                                   const engine::Vector2& centre, const engine::Vector2& size, const std::string& text,
                                   int fontSize, const engine::Color& color = engine::Color::White()) const;
  // An image with a button and a label.
  engine::Ref<engine::UiButton> Button(const engine::Ref<engine::Entity>& parent, const std::string& name,
                                       const engine::Vector2& centre, const engine::Vector2& size,
                                       const engine::Color& color, const std::string& label) const;

 private:
  engine::World& world_;
};

}  // namespace game::showcase
