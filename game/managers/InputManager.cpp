/*
 * Compares the engine's current touch count with zero, keeping no state.
 */
#include "game/managers/InputManager.h"

#include "engine/input/Input.h"

namespace game {

bool InputManager::IsTap() const { return GetWorld().Service<engine::Input>().CountTouches() > 0; }

}  // namespace game
