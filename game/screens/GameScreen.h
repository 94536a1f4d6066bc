#pragma once
// What the game's five screens share: activation shows the screen's entity and deactivation hides it.
// Each screen wires its buttons in UiInitialize, which the UI system runs once, at its first
// activation. Screens are cloned from templates, so each copies its scene references in its clone
// hook and points them into the copy.

#include "presentation/ui/UiObject.h"

namespace game {

class GameScreen : public vemlo::UiObject {
 public:
  void UiInitialize() override { vemlo::UiObject::UiInitialize(); }
  void UiActivate() override;
  void UiDeactivate() override;
  void UiUpdate() override { vemlo::UiObject::UiUpdate(); }
};

}  // namespace game
