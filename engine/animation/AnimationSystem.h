#pragma once
// The world's animation pass (World::Service<AnimationSystem>()): once per frame, after the
// routines, it advances every active controller that is not on manual update by the frame's scaled
// step, in the order they became active. A controller that becomes active during the pass starts in
// the next frame; one that was a member when the pass began is advanced if it is active when the
// pass reaches it, also when it went off and on again meanwhile (it then moves to the end).
//
// Membership is a slot per controller, so joining and leaving (every enable and disable) cost the
// same however many controllers there are. A controller knows its slot; the system and the
// controller each tell the other when they go first, so a slot never names freed memory.

#include <cstddef>
#include <vector>

#include "engine/World.h"

namespace engine {

class AnimationController;

class AnimationSystem {
 public:
  explicit AnimationSystem(World& world);
  ~AnimationSystem();
  AnimationSystem(const AnimationSystem&) = delete;
  AnimationSystem& operator=(const AnimationSystem&) = delete;

  // Joining twice keeps the first place; leaving when not a member does nothing.
  void Register(AnimationController& controller);
  void Unregister(AnimationController& controller);
  [[nodiscard]] bool IsMember(const AnimationController& controller) const noexcept;
  // The pass is under way (clip event handlers run inside it).
  [[nodiscard]] bool InPass() const noexcept { return in_pass_; }

 private:
  friend class AnimationController;

  void Run();
  // A controller whose memory is going: no slot may name it any more.
  void Forget(AnimationController& controller) noexcept;
  void Clear(std::size_t slot) noexcept;
  // Drops cleared slots and those left during a pass, keeping the order; never during a pass.
  void Compact() noexcept;

  World& world_;
  World::PassId pass_ = 0;
  // In joining order. Outside a pass, a slot names its member or is cleared (null). During a pass, a
  // member that leaves keeps naming its slot, so that the pass still reaches it where it stood; such
  // a slot is told from a member's by the controller's own slot number, and goes after the pass.
  std::vector<AnimationController*> slots_;
  std::size_t cleared_ = 0;
  bool left_in_pass_ = false;
  bool in_pass_ = false;
};

}  // namespace engine
