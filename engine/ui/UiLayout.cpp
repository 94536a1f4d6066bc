/*
 * Sizes and places UI elements in two walks over a tree. The first goes from the leaves up and
 * lets size fitters take their preferred size; the second goes from the root down and lets linear
 * layouts place their children. Preferred sizes are found recursively, since a layout asks its
 * children and a child may hold a layout itself. Both walks skip inactive subtrees.
 */
#include "engine/ui/UiLayout.h"

#include <vector>

#include "engine/Entity.h"
#include "engine/ui/UiGraphic.h"
#include "engine/ui/UiRect.h"

namespace engine {

namespace {

// The first live, enabled component of the type on this entity alone; whether the entity is active
// is left to the caller.
template <class T>
T* EnabledComponent(const Entity& entity) {
  for (const auto& component : entity.Components())
    if (auto* typed = dynamic_cast<T*>(component.get()); typed && !typed->IsDestroyed() && typed->Enabled())
      return typed;
  return nullptr;
}

void FitPass(Entity& entity) {
  if (!entity.SelfActive()) return;
  // Children go first because a parent's preferred size may be measured from their current
  // rectangles.
  for (std::size_t i = 0; i < entity.ChildCount(); ++i)
    if (const auto child = entity.Child(i).Lock()) FitPass(*child);
  if (auto* fitter = EnabledComponent<UiSizeFitter>(entity)) fitter->Fit();
}

void ArrangePass(Entity& entity) {
  if (!entity.SelfActive()) return;
  // Runs before the children's own layouts, because it may resize a child whose layout then
  // divides that new size.
  if (auto* layout = EnabledComponent<UiLinearLayout>(entity)) layout->Arrange();
  for (std::size_t i = 0; i < entity.ChildCount(); ++i)
    if (const auto child = entity.Child(i).Lock()) ArrangePass(*child);
}

// Where along the free room an alignment puts things: 0 at the start (left, top), 1 at the end.
float AlignmentFraction(TextAlign alignment, int axis) {
  // Relies on the alignment values running row by row, three to a row: value 5 is column 2, row 1,
  // giving 1.0 across and 0.5 down.
  const int index = static_cast<int>(alignment);
  const int column = index % 3;  // left, centre, right
  const int row = index / 3;     // upper, middle, lower
  return static_cast<float>(axis == 0 ? column : row) * 0.5f;
}

// The active children that take part in a layout.
std::vector<std::shared_ptr<Entity>> LaidOutChildren(const Entity& entity) {
  std::vector<std::shared_ptr<Entity>> children;
  for (std::size_t i = 0; i < entity.ChildCount(); ++i)
    if (auto child = entity.Child(i).Lock(); child && child->SelfActive() && UiRect::Of(*child))
      children.push_back(std::move(child));
  return children;
}

}  // namespace

void UiLayout::Rebuild(Entity& root) {
  FitPass(root);
  ArrangePass(root);
}

Vector2 UiLayout::PreferredSizeOf(const Entity& entity) {
  if (const auto* layout = EnabledComponent<UiLinearLayout>(entity)) return layout->PreferredSize();
  Vector2 size;
  // The maximum is taken per axis, so width and height may come from different graphics.
  for (const auto& component : entity.Components())
    if (const auto* graphic = dynamic_cast<const UiGraphic*>(component.get());
        graphic && !graphic->IsDestroyed() && graphic->Enabled())
      size = Vector2::Max(size, graphic->PreferredSize());
  return size;
}

// --- UiLinearLayout

void UiLinearLayout::OnCreated() {
  UiRect::Require(GetEntity());
}

Vector2 UiLinearLayout::ChildSize(const Entity& child) const {
  // The child must have a rectangle, which LaidOutChildren ensures.
  const Vector2 current = UiRect::Of(child)->RectSize();
  if (!control_[0] && !control_[1]) return current;
  const Vector2 preferred = UiLayout::PreferredSizeOf(child);
  return {control_[0] ? preferred.x : current.x, control_[1] ? preferred.y : current.y};
}

Vector2 UiLinearLayout::PreferredSize() const {
  const int main = axis_ == LayoutAxis::Horizontal ? 0 : 1;
  const int cross = 1 - main;
  const auto children = LaidOutChildren(GetEntity());
  float along = 0.0f;
  float across = 0.0f;
  for (const auto& child : children) {
    const Vector2 size = ChildSize(*child);
    along += size[main];
    across = math::Max(across, size[cross]);
  }
  // The check keeps the unsigned count from wrapping when there are no children. Widths 40 and 60
  // with spacing 10 and padding 5 on both sides give 120.
  if (children.size() > 1) along += spacing_ * static_cast<float>(children.size() - 1);
  const Vector2 padding{padding_.left + padding_.right, padding_.top + padding_.bottom};
  Vector2 result;
  result[main] = along + padding[main];
  result[cross] = across + padding[cross];
  return result;
}

void UiLinearLayout::Arrange() {
  const int main = axis_ == LayoutAxis::Horizontal ? 0 : 1;
  const int cross = 1 - main;
  const auto children = LaidOutChildren(GetEntity());
  // Also protects the count minus one and the division by the count below.
  if (children.empty()) return;

  const Rect own = UiRect::Of(GetEntity())->LocalRect();
  // The inner room, as distances from the start edge: x from the left, y from the top.
  const Vector2 room{own.width - padding_.left - padding_.right, own.height - padding_.top - padding_.bottom};

  std::vector<Vector2> sizes;
  float total = spacing_ * static_cast<float>(children.size() - 1);
  for (const auto& child : children) {
    sizes.push_back(ChildSize(*child));
    total += sizes.back()[main];
  }
  const float spare = math::Max(0.0f, room[main] - total);
  // With room 150, widths 40 and 60 and spacing 10, the total is 110 and 40 is spare, so each
  // child gets 20 more: cells of 60 and 80, the second starting at 70.
  const float share = expand_[main] ? spare / static_cast<float>(children.size()) : 0.0f;
  // Expanded cells fill the room, so they start at 0. Otherwise the difference may be negative: a
  // centred total of 120 in a room of 100 starts at -10 and spills over evenly on both sides.
  float cursor = expand_[main] ? 0.0f : (room[main] - total) * AlignmentFraction(alignment_, main);

  for (std::size_t i = 0; i < children.size(); ++i) {
    Vector2 size = sizes[i];
    float cell = size[main] + share;
    float offset_main = cursor;
    if (control_[main]) {
      size[main] = cell;
    } else {
      // An uncontrolled child keeps its size and is aligned inside its cell: 40 centred in 60
      // moves by 10.
      offset_main += (cell - size[main]) * AlignmentFraction(alignment_, main);
    }
    if (control_[cross] && expand_[cross]) size[cross] = room[cross];
    const float offset_cross = (room[cross] - size[cross]) * AlignmentFraction(alignment_, cross);

    Vector2 from_start;
    from_start[main] = offset_main;
    from_start[cross] = offset_cross;
    UiRect& rect = *UiRect::Of(*children[i]);
    if (control_[0] || control_[1]) rect.SetRectSize(size);
    const Vector2 actual = rect.RectSize();
    const float x_min = own.x + padding_.left + from_start.x;
    // Offsets count down from the top while local y grows upwards, so the bottom edge is found
    // from the top: top 50, padding 5, offset 10 and height 20 give 15.
    const float y_min = own.MaxY() - padding_.top - from_start.y - actual.y;
    Transform& t = children[i]->GetTransform();
    const Vector2 pivot = rect.Pivot();
    // The local position is where the pivot lies, so the pivot's share of the size is added to the
    // corner; z is kept.
    t.SetLocalPosition({x_min + pivot.x * actual.x, y_min + pivot.y * actual.y, t.LocalPosition().z});
    cursor += cell + spacing_;
  }
}

// --- UiSizeFitter

void UiSizeFitter::OnCreated() {
  UiRect::Require(GetEntity());
}

void UiSizeFitter::Fit() {
  if (horizontal_ == FitMode::Keep && vertical_ == FitMode::Keep) return;
  UiRect* rect = UiRect::Of(GetEntity());
  if (!rect) return;
  // Measured before the rectangle changes; an axis set to Keep retains its current size.
  const Vector2 preferred = UiLayout::PreferredSizeOf(GetEntity());
  Vector2 size = rect->RectSize();
  if (horizontal_ == FitMode::Preferred) size.x = preferred.x;
  if (vertical_ == FitMode::Preferred) size.y = preferred.y;
  rect->SetRectSize(size);
}

}  // namespace engine
