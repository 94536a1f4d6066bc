/*
 * Moves a content rectangle in response to drags and then lets it glide or spring back. OnPointer
 * places the content during a drag, and OnLateFrame measures its speed meanwhile and animates it
 * after release. Position changes go through MoveContentTo, which freezes disabled axes and
 * applies the bounds of Bounded movement. OverflowOffset supplies the correction both for that
 * clamping and for the elastic spring.
 */
#include "engine/ui/UiScrollView.h"

#include <cmath>
#include <limits>

#include "engine/Entity.h"
#include "engine/Errors.h"
#include "engine/World.h"

namespace engine {

namespace {

// Below this speed (units per second) gliding content stops.
constexpr float kRestSpeed = 1.0f;

// The bounds of `rect` in the local space of `space`.
Rect BoundsIn(const UiRect& rect, const UiRect& space) {
  const auto corners = rect.WorldCorners();
  const Transform& t = space.GetTransform();
  constexpr float kFar = std::numeric_limits<float>::infinity();
  // Starting from inverted infinities lets the first corner set both bounds.
  Vector2 min{kFar, kFar};
  Vector2 max{-kFar, -kFar};
  for (const auto& corner : corners) {
    const Vector3 local = t.PointToLocal(corner);
    min = Vector2::Min(min, {local.x, local.y});
    max = Vector2::Max(max, {local.x, local.y});
  }
  return Rect::FromCorners(min, max);
}

}  // namespace

void UiScrollView::OnCreated() { UiRect::Require(GetEntity()); }

void UiScrollView::SetElasticity(float seconds) {
  // The negated test also rejects NaN. Zero is refused because OnLateFrame divides by this value.
  if (!(seconds > 0.0f)) throw ArgumentOutOfRangeError("A scroll view's elasticity must be positive.");
  elasticity_ = seconds;
}

void UiScrollView::SetGlideDamping(float rate) {
  if (!(rate >= 0.0f && rate <= 1.0f)) throw ArgumentOutOfRangeError("A deceleration rate lies between 0 and 1.");
  deceleration_rate_ = rate;
}

UiRect* UiScrollView::ViewportRect() const {
  // An unset or expired viewport falls back to the view's own rectangle.
  if (const auto viewport = viewport_.Lock()) return viewport.get();
  return UiRect::Of(GetEntity());
}

Vector2 UiScrollView::OverflowOffset(const Vector2& delta) const {
  const auto content = content_.Lock();
  const UiRect* viewport = ViewportRect();
  if (!content || !viewport || movement_ == ScrollMovement::Free) return Vector2::Zero();
  const Rect view = viewport->LocalRect();
  Rect bounds = BoundsIn(*content, *viewport);
  bounds.x += delta.x;
  bounds.y += delta.y;
  Vector2 offset;
  for (int axis = 0; axis < 2; ++axis) {
    if (!axes_[static_cast<std::size_t>(axis)]) continue;
    float min = bounds.Min()[axis];
    float max = bounds.Max()[axis];
    const float view_min = view.Min()[axis];
    const float view_max = view.Max()[axis];
    // Content smaller than the viewport stays inside it, placed by its pivot.
    const float room = (view_max - view_min) - (max - min);
    // Widens the range to exactly the viewport's size, so the tests below align it by its pivot.
    // Example: the view spans -50 to 50 and the content -20 to 40 with pivot 0. Room is 40, the
    // range becomes -20 to 80, and the offset of -30 puts the content's left edge at -50.
    if (room > 0.0f) {
      const float pivot = content->Pivot()[axis];
      min -= room * pivot;
      max += room * (1.0f - pivot);
    }
    if (min > view_min)
      offset[axis] = view_min - min;
    else if (max < view_max)
      offset[axis] = view_max - max;
  }
  return offset;
}

void UiScrollView::MoveContentTo(Vector2 anchored) {
  const auto content = content_.Lock();
  if (!content) return;
  const Vector2 current = content->OffsetFromAnchor();
  if (!axes_[0]) anchored.x = current.x;
  if (!axes_[1]) anchored.y = current.y;
  // The content has not moved yet, so the overflow is computed for the intended step and added to
  // the target before it is applied.
  if (movement_ == ScrollMovement::Bounded) anchored += OverflowOffset(anchored - current);
  content->SetOffsetFromAnchor(anchored);
}

bool UiScrollView::ReceivesPointer(PointerEventKind kind) const {
  return kind == PointerEventKind::DragBegin || kind == PointerEventKind::Drag || kind == PointerEventKind::DragEnd;
}

void UiScrollView::OnPointer(PointerEventKind kind, PointerData& data) {
  const auto content = content_.Lock();
  const UiRect* viewport = ViewportRect();
  if (!content || !viewport) return;
  const auto pointer = viewport->LocalPointAt(data.position, data.camera);
  switch (kind) {
    case PointerEventKind::DragBegin: {
      // From where the finger went down, so the content stays under it.
      const auto start = viewport->LocalPointAt(data.press_position, data.camera);
      // Without a starting point on the viewport's plane there is nothing to measure the drag
      // from, so none begins.
      if (!start) return;
      dragging_ = true;
      velocity_ = Vector2::Zero();
      drag_start_pointer_ = *start;
      drag_start_content_ = content->OffsetFromAnchor();
      previous_content_ = drag_start_content_;
      // Applies the distance already covered between the press and the start of the drag.
      MoveContentTo(drag_start_content_ + (pointer ? *pointer - *start : Vector2::Zero()));
      break;
    }
    case PointerEventKind::Drag:
      // The target is computed from the drag's start rather than from the last event, so errors do
      // not build up. When the pointer misses the plane, the content stays where it is.
      if (dragging_ && pointer) MoveContentTo(drag_start_content_ + (*pointer - drag_start_pointer_));
      break;
    // The velocity is kept, and OnLateFrame glides on with it.
    case PointerEventKind::DragEnd: dragging_ = false; break;
    default: break;
  }
}

void UiScrollView::OnLateFrame() {
  const auto content = content_.Lock();
  if (!content) return;
  const float dt = GetWorld().GetTime().UnscaledStep();
  // The step is a divisor below, so a frame without elapsed time is skipped.
  if (!(dt > 0.0f)) return;
  Vector2 position = content->OffsetFromAnchor();
  if (dragging_) {
    // Blends the measured speed in gradually: at a step of 0.02 s it has a weight of 0.2. Holding
    // the pointer still therefore lets the velocity fade before release.
    if (inertia_) velocity_ = Vector2::Lerp(velocity_, (position - previous_content_) / dt, dt * 10.0f);
    previous_content_ = position;
    return;
  }
  const Vector2 overflow = OverflowOffset(Vector2::Zero());
  for (int axis = 0; axis < 2; ++axis) {
    if (overflow[axis] != 0.0f && movement_ == ScrollMovement::Elastic) {
      // Exponential decay makes the result independent of how time is split into frames. With an
      // elasticity of 0.1, a step of 0.1 s covers about 63% of the overflow. The velocity is
      // cleared so that gliding does not work against the spring.
      position[axis] += overflow[axis] * (1.0f - std::exp(-dt / elasticity_));
      velocity_[axis] = 0.0f;
    } else if (inertia_) {
      // The rate applies per second, hence the power: 0.135 leaves 13.5% of the speed after one
      // second at any frame rate.
      velocity_[axis] *= math::Pow(deceleration_rate_, dt);
      if (math::Abs(velocity_[axis]) < kRestSpeed) velocity_[axis] = 0.0f;
      position[axis] += velocity_[axis] * dt;
    } else {
      velocity_[axis] = 0.0f;
    }
  }
  if (position != content->OffsetFromAnchor()) MoveContentTo(position);
  // Read back because MoveContentTo may have corrected the requested position.
  previous_content_ = content->OffsetFromAnchor();
}

}  // namespace engine
