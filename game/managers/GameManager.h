#pragma once
// The game's driver: starts every manager on its first frame, then steps the UI system and the stage
// rules from the engine's per-frame, physics-step and late-frame callbacks.

#include "engine/Component.h"

namespace game {

class GameManager : public engine::Component {
 public:
  static constexpr int TARGET_FRAME_RATE = 60;

 protected:
  // Start-up, in order: frame rate, social activation, debug, user data (the saved stage), input, the
  // UI system (added to this entity), the screens, the stage rules (home). Each manager is reached
  // through its singleton; a missing one stops the start-up there with a null-reference error.
  void OnFirstFrame() override;
  void OnFrame() override;
  void OnPhysicsStep() override;
  void OnLateFrame() override;
};

}  // namespace game
