/*
 * Builds UI elements in layers: Button is made from Image and Text, and both of these get their
 * entity from Rect, so size and position are set on a rectangle before a graphic component is
 * added. The only state is the world reference in which Rect creates entities, so the world must
 * outlive the builder.
 */
#include "showcase/scene/UiBuilder.h"

#include "engine/ui/Font.h"

namespace game::showcase {

engine::Ref<engine::Entity> UiBuilder::Rect(const engine::Ref<engine::Entity>& parent, const std::string& name,
                                            const engine::Vector2& centre, const engine::Vector2& size) const {
  const auto entity = world_.CreateEntity(name, parent);
  engine::UiRect& rect = engine::UiRect::Require(*entity.Get());
  rect.SetSize(size);
  rect.SetOffsetFromAnchor(centre);
  return entity;
}

engine::Ref<engine::UiImage> UiBuilder::Image(const engine::Ref<engine::Entity>& parent, const std::string& name,
                                              const engine::Vector2& centre, const engine::Vector2& size,
                                              const engine::Color& color) const {
  const auto image = Rect(parent, name, centre, size)->Add<engine::UiImage>();
  image->SetColor(color);
  return image;
}

engine::Ref<engine::UiText> UiBuilder::Text(const engine::Ref<engine::Entity>& parent, const std::string& name,
                                            const engine::Vector2& centre, const engine::Vector2& size,
                                            const std::string& text, int fontSize, const engine::Color& color) const {
  const auto label = Rect(parent, name, centre, size)->Add<engine::UiText>();
  label->SetFont(engine::Font::BuiltIn(engine::Font::kBuiltInName));
  label->SetFontSize(fontSize);
  label->SetAlignment(engine::TextAlign::Center);
  label->SetColor(color);
  // Button lays a text of its own full size over its image; if that text caught the pointer, it
  // would cover the surface meant to be pressed.
  label->SetHitTestable(false);
  label->SetText(text);
  return label;
}

engine::Ref<engine::UiButton> UiBuilder::Button(const engine::Ref<engine::Entity>& parent, const std::string& name,
                                                const engine::Vector2& centre, const engine::Vector2& size,
                                                const engine::Color& color, const std::string& label) const {
  const auto image = Image(parent, name, centre, size, color);
  const auto button = image->GetEntity().Add<engine::UiButton>();
  button->SetTintedGraphic(image);
  // The label is a child of the image, so a zero offset centres it; passing `centre` again would
  // shift it twice. The font size is two fifths of the height, cut to a whole number: a height of
  // 96 gives 38, and a height of 2 gives 0.
  Text(image->EntityRef(), "Label", {0.0f, 0.0f}, size, label, static_cast<int>(size.y * 0.4f));
  return button;
}

}  // namespace game::showcase
