#pragma once
// An in/out transition effect that plays an in-clip before the switch and an out-clip after it on
// a motion controller's layer 0. Each play enables the controller, sets the clip, updates the
// controller once per step until the clip has ended, gives it one more update, and disables it: a
// clip that ends on its n-th update takes n + 3 steps.
//
// It holds the controller and the clips without owning them (the controller by a weak handle). A
// looping clip never ends by itself: it is warned about when the effect is made, and its play ends at
// its first wrap. A controller destroyed during a play ends that play at once with a warning; the
// completion callback is still called.

#include <memory>

#include "engine/Object.h"
#include "engine/animation/AnimationClip.h"
#include "presentation/motion/MotionController.h"
#include "presentation/ui/IInOutEffect.h"

namespace vemlo {

class InOutEffectAnimation : public IInOutEffect {
 public:
  InOutEffectAnimation(engine::Ref<MotionController> motionController,
                       std::shared_ptr<const engine::AnimationClip> animationClipIn,
                       std::shared_ptr<const engine::AnimationClip> animationClipOut);

  void EffectFinalize() override;
  engine::Routine PlayInAsync(OnceFinish onceFinish) override;
  // There is no interval clip: ends in the step it starts in, after calling `onceFinish` if set.
  engine::Routine PlayIntervalAsync(OnceFinish onceFinish) override;
  engine::Routine PlayOutAsync(OnceFinish onceFinish) override;

 private:
  // Takes its controller and clip by value: it runs long after the call that made it.
  static engine::Routine PlayAnimationAsync(engine::Ref<MotionController> controller,
                                            std::shared_ptr<const engine::AnimationClip> clip);

  engine::Ref<MotionController> m_MotionController;
  std::shared_ptr<const engine::AnimationClip> m_AnimationClipIn;
  std::shared_ptr<const engine::AnimationClip> m_AnimationClipOut;
};

}  // namespace vemlo
