/*
 * Lays a rectangle out inside its parent's and converts between it and the screen. Sizes and
 * anchor points are not cached: each query climbs through ParentLocalRect and LocalRect until an
 * entity has no rectangle, while the position comes from the transform. The setters for anchors,
 * pivot and size therefore go through ChangeLayout, which moves the transforms here and below so
 * that anchored offsets survive. Hit tests run from ScreenRay through WorldPointAt and
 * LocalPointAt to ContainsScreenPoint.
 */
#include "engine/ui/UiRect.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/Entity.h"
#include "engine/camera/Camera.h"
#include "engine/ui/UiRoot.h"

namespace engine {

std::shared_ptr<Component> UiRect::OnClone() const {
  auto copy = std::make_shared<UiRect>();
  copy->anchor_min_ = anchor_min_;
  copy->anchor_max_ = anchor_max_;
  copy->pivot_ = pivot_;
  copy->size_ = size_;
  return copy;
}

namespace {

// Below this a ray runs along a plane rather than through it.
constexpr float kParallelEpsilon = 1e-6f;

// Every rectangle below `entity` that is laid out in its parent's rectangle, parents first, with its
// anchored position. A child without a rectangle ends the walk: what lies below it does not depend
// on this layout.
void CollectAnchored(const Entity& entity, std::vector<std::pair<UiRect*, Vector2>>& out) {
  for (std::size_t i = 0; i < entity.ChildCount(); ++i) {
    const auto child = entity.Child(i).Lock();
    if (!child) continue;
    if (UiRect* rect = UiRect::Of(*child)) {
      out.emplace_back(rect, rect->OffsetFromAnchor());
      CollectAnchored(*child, out);
    }
  }
}

}  // namespace

// Skips destroyed components still in the list, so Require adds a fresh rectangle when the only
// one present is destroyed.
UiRect* UiRect::Of(const Entity& entity) {
  for (const auto& component : entity.Components())
    if (!component->IsDestroyed())
      if (auto* rect = dynamic_cast<UiRect*>(component.get())) return rect;
  return nullptr;
}

UiRect& UiRect::Require(Entity& entity) {
  if (UiRect* rect = Of(entity)) return *rect;
  return *entity.Add<UiRect>().Get();
}

UiRect* UiRect::ParentRect() const {
  const Entity* parent = GetEntity().ParentPointer();
  return parent ? Of(*parent) : nullptr;
}

Rect UiRect::ParentLocalRect() const {
  const UiRect* parent = ParentRect();
  return parent ? parent->LocalRect() : Rect{};
}

// With a parent 200 wide, anchors at 0.25 and 0.75 and a size of 10, the width is 0.5 * 200 + 10 =
// 110.
Vector2 UiRect::ComputedSize(const Rect& parent) const {
  return {(anchor_max_.x - anchor_min_.x) * parent.width + size_.x,
          (anchor_max_.y - anchor_min_.y) * parent.height + size_.y};
}

// The point, in the parent's local space, that offsets are measured from. For a parent spanning
// -100 to 100 with anchors at 0.25 and 0.75, min is -50 and max is 50; a pivot of 0.5 gives 0. The
// interpolation is unbounded, so a pivot outside 0 to 1 continues past the anchors.
Vector2 UiRect::AnchorReference() const {
  const Rect parent = ParentLocalRect();
  const Vector2 min{parent.x + anchor_min_.x * parent.width, parent.y + anchor_min_.y * parent.height};
  const Vector2 max{parent.x + anchor_max_.x * parent.width, parent.y + anchor_max_.y * parent.height};
  return {math::LerpUnbounded(min.x, max.x, pivot_.x), math::LerpUnbounded(min.y, max.y, pivot_.y)};
}

Rect UiRect::LocalRect() const {
  const Vector2 size = ComputedSize(ParentLocalRect());
  // A width of 100 with a pivot of 0.25 spans -25 to 75.
  return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

Vector2 UiRect::RectSize() const { return ComputedSize(ParentLocalRect()); }

Vector2 UiRect::OffsetFromAnchor() const {
  const Vector3 local = GetTransform().LocalPosition();
  return Vector2{local.x, local.y} - AnchorReference();
}

void UiRect::SetOffsetFromAnchor(const Vector2& position) {
  Transform& t = GetTransform();
  const Vector2 p = AnchorReference() + position;
  // Layout only works in the plane, so the local z is carried over unchanged.
  t.SetLocalPosition({p.x, p.y, t.LocalPosition().z});
}

template <class F>
void UiRect::ChangeLayout(F&& change) {
  // Offsets are derived from the current anchors, pivot and sizes, so they must be read before the
  // change runs. Example: in a centred parent 200 wide, a child anchored at 0 with local x -90 has
  // offset 10; once the parent is 300 wide, its reference moves from -100 to -150 and the child
  // goes to -140.
  const Vector2 own = OffsetFromAnchor();
  std::vector<std::pair<UiRect*, Vector2>> below;
  // Deeper levels are included because a child with separated anchors changes size along with its
  // parent, which moves the anchor points of its own children.
  CollectAnchored(GetEntity(), below);
  change();
  SetOffsetFromAnchor(own);
  for (const auto& [rect, anchored] : below) rect->SetOffsetFromAnchor(anchored);
}

void UiRect::SetAnchorLow(const Vector2& anchor) { SetAnchors(anchor, anchor_max_); }
void UiRect::SetAnchorHigh(const Vector2& anchor) { SetAnchors(anchor_min_, anchor); }

void UiRect::SetAnchors(const Vector2& min, const Vector2& max) {
  // An unchanged value returns early and saves the walk over the hierarchy below.
  if (min == anchor_min_ && max == anchor_max_) return;
  ChangeLayout([&] {
    anchor_min_ = min;
    anchor_max_ = max;
  });
}

void UiRect::SetPivot(const Vector2& pivot) {
  if (pivot == pivot_) return;
  ChangeLayout([&] { pivot_ = pivot; });
}

void UiRect::SetSize(const Vector2& size) {
  if (size == size_) return;
  ChangeLayout([&] { size_ = size; });
}

void UiRect::SetRectSize(const Vector2& size) {
  const Rect parent = ParentLocalRect();
  // Inverts ComputedSize: to be 150 wide with anchors 0 to 1 in a parent 200 wide, the stored size
  // becomes -50.
  SetSize({size.x - (anchor_max_.x - anchor_min_.x) * parent.width,
           size.y - (anchor_max_.y - anchor_min_.y) * parent.height});
}

std::array<Vector3, 4> UiRect::WorldCorners() const {
  const Rect r = LocalRect();
  const Transform& t = GetTransform();
  return {t.PointToWorld({r.MinX(), r.MinY(), 0.0f}), t.PointToWorld({r.MinX(), r.MaxY(), 0.0f}),
          t.PointToWorld({r.MaxX(), r.MaxY(), 0.0f}), t.PointToWorld({r.MaxX(), r.MinY(), 0.0f})};
}

Vector2 UiRect::ScreenPointOf(const Camera* camera, const Vector3& world_point) {
  if (!camera) return {world_point.x, world_point.y};
  const Vector3 p = camera->ScreenPointOf(world_point);
  return {p.x, p.y};
}

Ray UiRect::ScreenRay(const Camera* camera, const Vector2& screen_point) {
  if (!camera) return Ray({screen_point.x, screen_point.y, 0.0f}, Vector3::Forward());
  return camera->RayThroughScreenPoint(screen_point);
}

Rect UiRect::ScreenRect(const Camera* camera) const {
  const auto corners = WorldCorners();
  // The element may be rotated or seen in perspective, so which corner is the lowest or highest is
  // not known beforehand and all four are compared.
  Vector2 min = ScreenPointOf(camera, corners[0]);
  Vector2 max = min;
  for (std::size_t i = 1; i < corners.size(); ++i) {
    const Vector2 p = ScreenPointOf(camera, corners[i]);
    min = Vector2::Min(min, p);
    max = Vector2::Max(max, p);
  }
  return Rect::FromCorners(min, max);
}

Rect UiRect::ScreenRect() const {
  const auto root = Root().Lock();
  return ScreenRect(root ? root->EventCamera() : nullptr);
}

std::optional<Vector3> UiRect::WorldPointAt(const Vector2& screen_point, const Camera* camera) const {
  const Transform& t = GetTransform();
  const Ray ray = ScreenRay(camera, screen_point);
  const Vector3 normal = t.DirectionToWorld(Vector3::Forward());
  // The ray meets the plane where (origin + distance * direction - position) has no component
  // along the normal. Solving for distance divides by this dot product, so near-zero values are
  // turned away first.
  const float facing = Vector3::Dot(ray.direction, normal);
  if (math::Abs(facing) < kParallelEpsilon) return std::nullopt;
  const float distance = Vector3::Dot(t.Position() - ray.origin, normal) / facing;
  // A screen-space UI is met wherever it lies along Z; through a camera only in front of it.
  if (camera && distance < 0.0f) return std::nullopt;
  return ray.GetPoint(distance);
}

std::optional<Vector2> UiRect::LocalPointAt(const Vector2& screen_point, const Camera* camera) const {
  const auto world = WorldPointAt(screen_point, camera);
  if (!world) return std::nullopt;
  const Vector3 local = GetTransform().PointToLocal(*world);
  return Vector2{local.x, local.y};
}

bool UiRect::ContainsScreenPoint(const Vector2& screen_point, const Camera* camera) const {
  const auto local = LocalPointAt(screen_point, camera);
  // No point on the plane counts as not contained.
  return local && LocalRect().Contains(*local);
}

Ref<UiRoot> UiRect::Root() const { return GetEntity().FindInAncestors<UiRoot>(true); }

}  // namespace engine
