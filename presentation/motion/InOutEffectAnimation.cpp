/*
 * Runs the two clips of a transition as coroutines on a MotionController. The in and out plays
 * both hand over to PlayAnimationAsync, which steps the controller and polls its layer 0 flags,
 * and they call the completion callback afterwards, however the clip's play ended. The controller
 * must be initialised beforehand: without players its end flags read false and the play would not
 * finish.
 */
#include "presentation/motion/InOutEffectAnimation.h"

#include <string>

#include "engine/Log.h"
#include "engine/LogQuote.h"

namespace vemlo {

namespace {

void WarnIfLooping(const std::shared_ptr<const engine::AnimationClip>& clip, const char* which) {
  if (clip && clip->IsLooping())
    engine::Log::Warning(std::string("InOutEffectAnimation: the ") + which + "-clip " + engine::QuoteForLog(clip->Name()) +
                         " loops; its play ends at its first wrap.");
}

// False, with a warning, once the controller is gone: the play then ends.
bool StillThere(const engine::Ref<MotionController>& controller, const engine::AnimationClip& clip) {
  if (controller) return true;
  engine::Log::Warning("InOutEffectAnimation: the motion controller playing " + engine::QuoteForLog(clip.Name()) +
                       " was destroyed; the play ends.");
  return false;
}

// A looping clip does not set IsMotionEnd, so its wrap flag is read instead. That flag lasts until
// the next update, which is why the play loop asks after each of its updates.
bool Ended(const MotionController& controller, bool loop) {
  return controller.IsMotionEnd(0) || (loop && controller.IsMotionLoopEnd(0));
}

}  // namespace

InOutEffectAnimation::InOutEffectAnimation(engine::Ref<MotionController> motionController,
                                           std::shared_ptr<const engine::AnimationClip> animationClipIn,
                                           std::shared_ptr<const engine::AnimationClip> animationClipOut)
    : m_MotionController(std::move(motionController)),
      m_AnimationClipIn(std::move(animationClipIn)),
      m_AnimationClipOut(std::move(animationClipOut)) {
  WarnIfLooping(m_AnimationClipIn, "in");
  WarnIfLooping(m_AnimationClipOut, "out");
}

// A play already stepping has its own copies and carries on; one started later finds no clip and
// just calls its callback.
void InOutEffectAnimation::EffectFinalize() {
  m_MotionController = nullptr;
  m_AnimationClipIn = nullptr;
  m_AnimationClipOut = nullptr;
}

engine::Routine InOutEffectAnimation::PlayInAsync(OnceFinish onceFinish) {
  co_yield PlayAnimationAsync(m_MotionController, m_AnimationClipIn);
  if (onceFinish) onceFinish();
}

engine::Routine InOutEffectAnimation::PlayIntervalAsync(OnceFinish onceFinish) {
  if (onceFinish) onceFinish();
  co_return;
}

engine::Routine InOutEffectAnimation::PlayOutAsync(OnceFinish onceFinish) {
  co_yield PlayAnimationAsync(m_MotionController, m_AnimationClipOut);
  if (onceFinish) onceFinish();
}

engine::Routine InOutEffectAnimation::PlayAnimationAsync(engine::Ref<MotionController> controller,
                                                         std::shared_ptr<const engine::AnimationClip> clip) {
  // The clip is tested first because StillThere reads its name.
  if (!clip || !StillThere(controller, *clip)) co_return;
  const bool loop = clip->IsLooping();
  controller->SetEnabled(true);
  controller->SetMotion(clip, 0.0f, nullptr, 0, 0.0f);
  bool end = Ended(*controller.Get(), loop);
  co_yield nullptr;
  // For a clip that ends on its second update, step 1 sets it, steps 2 and 3 update, step 4 gives
  // the extra update and step 5 disables the controller.
  while (!end) {
    // The controller may have gone while the routine was suspended, so the handle is tested again
    // after each yield.
    if (!StillThere(controller, *clip)) co_return;
    controller->UpdateMotionController();
    end = Ended(*controller.Get(), loop);
    co_yield nullptr;
  }
  if (!StillThere(controller, *clip)) co_return;
  controller->UpdateMotionController();
  co_yield nullptr;
  if (!StillThere(controller, *clip)) co_return;
  controller->SetEnabled(false);
}

}  // namespace vemlo
