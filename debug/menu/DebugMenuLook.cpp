/*
 * Shared building steps for the tab bar and the window header: each works on an entity the caller
 * has already created, and the two that add a component return it, so the caller can go on to use
 * it, for example as a button's tinted graphic.
 */
#include "debug/menu/DebugMenuLook.h"

#include "debug/menu/DebugMenuUtility.h"
#include "engine/Transform.h"
#include "engine/ui/Font.h"

namespace vemlo::internal {

void Lay(engine::Entity& entity, const RectLayout& layout) {
  auto& rect = engine::UiRect::Require(entity);
  rect.SetPivot(layout.pivot);
  rect.SetAnchors(layout.anchor_low, layout.anchor_high);
  rect.SetSize(layout.size);
  rect.SetOffsetFromAnchor(layout.position);
}

// The texture must be SLICED_TEXTURE_SIZE on a side, because the picture's rectangle and borders
// are fixed for that size.
engine::Ref<engine::UiImage> AddSlicedImage(engine::Entity& entity, std::shared_ptr<engine::Texture> texture,
                                            const engine::Color& tint) {
  const auto image = entity.Add<engine::UiImage>();
  image->SetPicture(DebugMenuUtility::CreateSlicedPicture(std::move(texture)));
  image->SetKind(engine::UiImageKind::Sliced);
  image->SetColor(tint);
  return image;
}

engine::Ref<engine::UiText> AddLabel(engine::Entity& entity, const std::string& text, const engine::Color& color) {
  const auto label = entity.Add<engine::UiText>();
  label->SetFont(engine::Font::BuiltIn("Arial.ttf"));
  label->SetOverflow(engine::TextPastWidth::Spill, engine::TextPastHeight::Spill);
  label->SetAlignment(engine::TextAlign::Center);
  label->SetText(text);
  label->SetFontSize(48);
  label->SetColor(color);
  return label;
}

}  // namespace vemlo::internal
