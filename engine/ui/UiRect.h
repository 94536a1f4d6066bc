#pragma once
// The rectangle of a UI element, laid out inside its parent's rectangle.
//
// Anchors are fractions of the parent's rectangle (0 to 1 along each axis). With both anchors at one
// point the rectangle has the size given by Size(); with anchors apart, Size() is added to the span
// between them (size (0, 0) with anchors (0, 0) to (1, 1) fills the parent). The pivot is the point of
// the rectangle (in fractions of its own size) that sits at the anchored position, which is measured
// from the anchor point that the pivot picks between the two anchors.
//
// The entity's transform holds where the rectangle is: OffsetFromAnchor() is read from the local
// position, so moving the transform moves the rectangle, and when a rectangle changes its size or
// pivot its children keep their anchored positions (their transforms are moved to match). A UI element
// without a parent rectangle is laid out in a zero-size rectangle at its parent's origin.

#include <array>
#include <optional>

#include "engine/Component.h"
#include "engine/math/Math.h"
#include "engine/math/Ray.h"
#include "engine/math/Rect.h"

namespace engine {

class Camera;
class UiRoot;

class UiRect final : public Component {
 public:
  [[nodiscard]] Vector2 AnchorLow() const noexcept { return anchor_min_; }
  [[nodiscard]] Vector2 AnchorHigh() const noexcept { return anchor_max_; }
  [[nodiscard]] Vector2 Pivot() const noexcept { return pivot_; }
  // What is added to the span between the anchors (the whole size when they coincide).
  [[nodiscard]] Vector2 Size() const noexcept { return size_; }
  void SetAnchorLow(const Vector2& anchor);
  void SetAnchorHigh(const Vector2& anchor);
  void SetAnchors(const Vector2& min, const Vector2& max);
  void SetPivot(const Vector2& pivot);
  void SetSize(const Vector2& size);
  // Sets Size() so that the rectangle is this large, whatever its anchors.
  void SetRectSize(const Vector2& size);

  [[nodiscard]] Vector2 OffsetFromAnchor() const;
  void SetOffsetFromAnchor(const Vector2& position);

  // The rectangle in its own local space: the pivot at the origin.
  [[nodiscard]] Rect LocalRect() const;
  [[nodiscard]] Vector2 RectSize() const;
  // The corners in world space: lower left, upper left, upper right, lower right.
  [[nodiscard]] std::array<Vector3, 4> WorldCorners() const;

  // Conversions between screen pixels and this rectangle. `camera` is the camera the UI is seen
  // through; none means a screen-space UI, whose world units are screen pixels.
  [[nodiscard]] Rect ScreenRect(const Camera* camera) const;
  // Where the rectangle is on the screen as its UI root shows it (screen space without a root).
  [[nodiscard]] Rect ScreenRect() const;
  // The point of the rectangle's plane under a screen point, in local coordinates; none when the
  // plane is edge-on to the view or behind the camera.
  [[nodiscard]] std::optional<Vector2> LocalPointAt(const Vector2& screen_point, const Camera* camera) const;
  [[nodiscard]] std::optional<Vector3> WorldPointAt(const Vector2& screen_point, const Camera* camera) const;
  [[nodiscard]] bool ContainsScreenPoint(const Vector2& screen_point, const Camera* camera) const;

  // The UI root this rectangle belongs to (the nearest one above it, itself included), or none.
  [[nodiscard]] Ref<UiRoot> Root() const;

  // A world point as a screen point, through `camera` or in screen space.
  [[nodiscard]] static Vector2 ScreenPointOf(const Camera* camera, const Vector3& world_point);
  // The ray under a screen point; in screen space it starts at the screen (z 0) and looks along +Z.
  [[nodiscard]] static Ray ScreenRay(const Camera* camera, const Vector2& screen_point);

  // The rectangle of the parent entity, or null.
  [[nodiscard]] UiRect* ParentRect() const;
  // The UI rectangle of an entity, or null (no reference counting: for walks over the hierarchy).
  [[nodiscard]] static UiRect* Of(const Entity& entity);
  // The UI rectangle of an entity, added first when it has none (UI elements need one).
  static UiRect& Require(Entity& entity);

 protected:
  // Copies the anchors, pivot and size; the position is the entity's, which the clone copies.
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  [[nodiscard]] Rect ParentLocalRect() const;
  [[nodiscard]] Vector2 AnchorReference() const;
  [[nodiscard]] Vector2 ComputedSize(const Rect& parent) const;
  // Runs a change of this rectangle's anchors, pivot or size: afterwards this rectangle and every
  // rectangle below it have the anchored positions they had before.
  template <class F>
  void ChangeLayout(F&& change);

  Vector2 anchor_min_{0.5f, 0.5f};
  Vector2 anchor_max_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 size_{100.0f, 100.0f};
};

}  // namespace engine
