#pragma once
// A scroll view: dragging moves its content rectangle inside its viewport rectangle, along the axes
// it allows. Clamped movement keeps the content covering the viewport (or inside it, when smaller);
// elastic movement lets it go past and springs back once released; with inertia the content glides
// on after a release, its speed kept by the deceleration rate each second.

#include <array>

#include "engine/ui/PointerEvents.h"
#include "engine/ui/UiRect.h"

namespace engine {

enum class ScrollMovement { Free, Elastic, Bounded };

class UiScrollView final : public Component, public IPointerReceiver {
 public:
  // The viewport defaults to the scroll view's own rectangle.
  [[nodiscard]] Ref<UiRect> Viewport() const noexcept { return viewport_; }
  void SetViewport(const Ref<UiRect>& viewport) noexcept { viewport_ = viewport; }
  [[nodiscard]] Ref<UiRect> Content() const noexcept { return content_; }
  void SetContent(const Ref<UiRect>& content) noexcept { content_ = content; }
  [[nodiscard]] bool Horizontal() const noexcept { return axes_[0]; }
  [[nodiscard]] bool Vertical() const noexcept { return axes_[1]; }
  void SetAxes(bool horizontal, bool vertical) noexcept { axes_ = {horizontal, vertical}; }
  [[nodiscard]] ScrollMovement Movement() const noexcept { return movement_; }
  void SetMovement(ScrollMovement movement) noexcept { movement_ = movement; }
  // Seconds an elastic content takes to spring most of the way back; positive.
  [[nodiscard]] float Elasticity() const noexcept { return elasticity_; }
  void SetElasticity(float seconds);
  [[nodiscard]] bool Inertia() const noexcept { return inertia_; }
  void SetInertia(bool inertia) noexcept { inertia_ = inertia; }
  // The fraction of its speed the content keeps per second after a release; 0 to 1.
  [[nodiscard]] float GlideDamping() const noexcept { return deceleration_rate_; }
  void SetGlideDamping(float rate);
  // How far one step of a scroll wheel would move the content (no wheel is sampled yet).
  [[nodiscard]] float WheelStep() const noexcept { return scroll_sensitivity_; }
  void SetWheelStep(float sensitivity) noexcept { scroll_sensitivity_ = sensitivity; }
  [[nodiscard]] Vector2 Velocity() const noexcept { return velocity_; }
  [[nodiscard]] bool IsDragging() const noexcept { return dragging_; }

  [[nodiscard]] bool ReceivesPointer(PointerEventKind kind) const override;
  void OnPointer(PointerEventKind kind, PointerData& data) override;

 protected:
  void OnCreated() override;
  void OnLateFrame() override;

 private:
  [[nodiscard]] UiRect* ViewportRect() const;
  // How far the content must move to respect the movement bounds if it were moved by `delta`.
  [[nodiscard]] Vector2 OverflowOffset(const Vector2& delta) const;
  void MoveContentTo(Vector2 anchored);

  Ref<UiRect> viewport_;
  Ref<UiRect> content_;
  std::array<bool, 2> axes_{true, true};
  ScrollMovement movement_ = ScrollMovement::Elastic;
  float elasticity_ = 0.1f;
  bool inertia_ = true;
  float deceleration_rate_ = 0.135f;
  float scroll_sensitivity_ = 1.0f;
  Vector2 velocity_;
  bool dragging_ = false;
  Vector2 drag_start_pointer_;
  Vector2 drag_start_content_;
  Vector2 previous_content_;
};

}  // namespace engine
