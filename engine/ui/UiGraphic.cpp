/*
 * Ties a graphic to the rectangle on its entity and works out its visibility and final colour from
 * its own colour, its mask and the groups above.
 */
#include "engine/ui/UiGraphic.h"

#include "engine/Entity.h"
#include "engine/ui/UiGroup.h"
#include "engine/ui/UiMask.h"

namespace engine {

void UiGraphic::OnCreated() {
  UiRect::Require(GetEntity());
}

UiRect& UiGraphic::Rect() const { return UiRect::Require(GetEntity()); }

bool UiGraphic::IsDrawn() const {
  if (!ReceivesCallbacks()) return false;
  if (const auto mask = FindComponent<UiMask>(); mask && mask->ReceivesCallbacks() && !mask->ShowsGraphic())
    return false;
  // Alphas multiply, so one group at 0 hides the graphic.
  return UiGroup::CombinedAlpha(GetEntity()) * color_.a > 0.0f;
}

Color UiGraphic::DrawnColor() const {
  Color c = color_;
  c.a *= UiGroup::CombinedAlpha(GetEntity());
  return c;
}

}  // namespace engine
