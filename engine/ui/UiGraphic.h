#pragma once
// The base of every UI element that draws something (images, texts): a colour, whether the pointer can
// hit it, and the UiRect it covers (added to its entity when missing). The pointer hits the topmost
// raycast-target graphic under it: later in the hierarchy means drawn later, on top.

#include "engine/Component.h"
#include "engine/math/Math.h"
#include "engine/ui/UiRect.h"

namespace engine {

class UiGraphic : public Component {
 public:
  [[nodiscard]] Color GetColor() const noexcept { return color_; }
  void SetColor(const Color& color) noexcept { color_ = color; }
  [[nodiscard]] bool HitTestable() const noexcept { return raycast_target_; }
  void SetHitTestable(bool target) noexcept { raycast_target_ = target; }

  // The graphic's rectangle (added when missing).
  [[nodiscard]] UiRect& Rect() const;
  // The size the element would like in a layout; zero by default.
  [[nodiscard]] virtual Vector2 PreferredSize() const { return Vector2::Zero(); }
  // Drawn at all: active and enabled, not fully transparent through its groups, and not the own
  // graphic of a mask that hides it.
  [[nodiscard]] bool IsDrawn() const;
  // The colour it is drawn with: its colour with the alpha of the groups above it.
  [[nodiscard]] Color DrawnColor() const;

 protected:
  void OnCreated() override;
  // For the clone hooks of graphics: the colour and the raycast flag.
  void CopyGraphicSettingsTo(UiGraphic& copy) const noexcept {
    copy.color_ = color_;
    copy.raycast_target_ = raycast_target_;
  }

 private:
  Color color_ = Color::White();
  bool raycast_target_ = true;
};

}  // namespace engine
