#pragma once
// The touch test of the stage rules: is a finger on the screen this frame.

#include "foundation/singletons/Singleton.h"

namespace game {

class InputManager : public vemlo::Singleton<InputManager> {
 public:
  void ManagerInitialize() {}
  // True in every frame while at least one finger is on the screen (a level test, not an edge), the
  // frame in which it lifts included; two fingers count like one.
  [[nodiscard]] bool IsTap() const;
};

}  // namespace game
