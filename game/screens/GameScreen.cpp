/*
 * Runs the base activation or deactivation first, then switches the entity to match.
 */
#include "game/screens/GameScreen.h"

#include "engine/Entity.h"

namespace game {

void GameScreen::UiActivate() {
  vemlo::UiObject::UiActivate();
  GetEntity().SetSelfActive(true);
}

void GameScreen::UiDeactivate() {
  vemlo::UiObject::UiDeactivate();
  GetEntity().SetSelfActive(false);
}

}  // namespace game
