#pragma once
// The world's animation pass (World::Service<AnimationSystem>()): once per frame, after the
// routines, it advances every active controller that is not on manual update by the frame's scaled
// step, in the order they became active. A controller that becomes active during the pass starts in
// the next frame.

#include <memory>
#include <vector>

#include "engine/ComponentRegistry.h"
#include "engine/World.h"

namespace engine {

class AnimationController;

class AnimationSystem {
 public:
  explicit AnimationSystem(World& world);
  ~AnimationSystem();
  AnimationSystem(const AnimationSystem&) = delete;
  AnimationSystem& operator=(const AnimationSystem&) = delete;

  void Register(AnimationController& controller);
  void Unregister(const AnimationController& controller);

 private:
  void Run();

  World& world_;
  World::PassId pass_ = 0;
  ComponentRegistry<AnimationController> controllers_;
  std::vector<std::shared_ptr<AnimationController>> snapshot_;
};

}  // namespace engine
