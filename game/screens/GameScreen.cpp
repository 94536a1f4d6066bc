#include "game/screens/GameScreen.h"

#include "engine/Entity.h"

namespace game {

void GameScreen::UiActivate() {
  vemlo::UiObject::UiActivate();
  GetEntity().SetActive(true);
}

void GameScreen::UiDeactivate() {
  vemlo::UiObject::UiDeactivate();
  GetEntity().SetActive(false);
}

}  // namespace game
