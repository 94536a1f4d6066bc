/*
 * Destroys the effect's entity on its end event and reports other event names as not handled.
 */
#include "game/giftbox/MatchEffect.h"

#include "engine/World.h"

namespace game {

void MatchEffect::OnMatchEffectEnd() { GetWorld().Destroy(EntityRef()); }

bool MatchEffect::ReceiveClipEvent(std::string_view handler) {
  if (handler != END_EVENT) return false;
  OnMatchEffectEnd();
  return true;
}

}  // namespace game
