/*
 * Filters pointer hits: a point passes only if it lies inside the rectangle of each active mask
 * from the entity up to the top of its hierarchy.
 */
#include "engine/ui/UiMask.h"

#include "engine/Entity.h"
#include "engine/ui/UiRect.h"

namespace engine {

void UiMask::OnCreated() {
  UiRect::Require(GetEntity());
}

bool UiMask::PassesMasks(const Entity& entity, const Vector2& screen_point, const Camera* camera) {
  for (const Entity* e = &entity; e; e = e->ParentPointer())
    for (const auto& component : e->Components()) {
      const auto* mask = dynamic_cast<const UiMask*>(component.get());
      if (!mask || mask->IsDestroyed() || !mask->ReceivesCallbacks()) continue;
      const UiRect* rect = UiRect::Of(*e);
      // A mask whose entity has no live rectangle clips nothing.
      if (rect && !rect->ContainsScreenPoint(screen_point, camera)) return false;
    }
  return true;
}

}  // namespace engine
