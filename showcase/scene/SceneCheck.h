#pragma once
// The check the game executable makes before its first frame: every piece of scene content that the
// game reaches for is present. The game's own start-up tests nothing and would stop at the first
// missing piece with a null-reference error; this names every missing piece at once instead.

#include <string>
#include <vector>

#include "engine/World.h"

namespace game::showcase {

class SceneCheck {
 public:
  SceneCheck() = delete;

  // One line per missing or unusable piece; empty when the scene is complete.
  [[nodiscard]] static std::vector<std::string> Problems(engine::World& world);
};

}  // namespace game::showcase
