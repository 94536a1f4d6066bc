#pragma once
// Drives one entity of an effect on the effect's own clock: its particle system and its animation
// controller are two tracks, each stepped by explicit seconds through a small state machine that
// decides when it starts (at once, or once its entity is active), how a stop ends it (letting the
// particles die out, or at once) and when it has finished.
//
// Made and owned by the sub-object that sets it up (VfxObject::VfxSubObject).

#include <memory>

#include "engine/Component.h"
#include "engine/animation/AnimationController.h"
#include "engine/particles/ParticleSystem.h"

namespace vemlo {

class VfxClip : public engine::Component {
 public:
  enum class E_STATE { NONE = 0, IDLE = 1, WAIT_ACTIVATE = 2, START = 3, ACTIVE = 4, WAIT_FINISH = 5, FINISHED = 6 };

  void ClipInitialize();
  void ClipUpdate(float seconds);
  void Play();
  // A particle track stopped before its first step (START) finishes here, as one still waiting for
  // its entity does. Its system was not restarted for this play: stepping it to its end would only
  // wait out the time left from its previous play (a fresh system's whole duration), emission off and
  // nothing of this play to show, and hold the effect back from its pool meanwhile.
  void Stop();
  void ForceStop();

  [[nodiscard]] bool IsActive() const noexcept;
  [[nodiscard]] bool IsFinished() const noexcept;
  [[nodiscard]] const engine::Ref<engine::ParticleSystem>& GetParticle() const noexcept { return m_Particle; }
  [[nodiscard]] const engine::Ref<engine::AnimationController>& GetAnimator() const noexcept { return m_Animator; }
  [[nodiscard]] E_STATE GetStateParticle() const noexcept { return m_StateParticle; }
  [[nodiscard]] E_STATE GetStateAnimator() const noexcept { return m_StateAnimator; }

 protected:
  void ClipFinalize() { ForceStop(); }
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override { return std::make_shared<VfxClip>(); }

 private:
  void FinishClip() noexcept;
  void StepAnimator(float seconds);
  void StartParticles(float seconds);
  void StepParticles(float seconds);

  E_STATE m_StateParticle = E_STATE::NONE;
  E_STATE m_StateAnimator = E_STATE::NONE;
  engine::Ref<engine::ParticleSystem> m_Particle;
  bool m_IsEmissionEnabled = false;
  bool m_IsLoopParticle = false;
  engine::Ref<engine::AnimationController> m_Animator;
  bool m_ActiveInitial = false;
  bool m_IsCalledStop = false;
};

}  // namespace vemlo
