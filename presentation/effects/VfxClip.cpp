/*
 * Steps the particle system and the animation controller of one entity by the seconds it is given.
 * ClipInitialize finds the two and must run before Play, which arms a track for the next
 * ClipUpdate; a track without its component stays at NONE throughout. The tracks start separately,
 * but FinishClip ends both, so whichever reaches its natural end first ends the other with it.
 */
#include "presentation/effects/VfxClip.h"

namespace vemlo {

void VfxClip::ClipInitialize() {
  m_Particle = GetEntity().FindComponent<engine::ParticleSystem>();
  m_Animator = GetEntity().FindComponent<engine::AnimationController>();
  m_IsCalledStop = false;
  m_ActiveInitial = GetEntity().ActiveInTree();
  // Kept because Stop switches emission off on the system itself; StartParticles puts this value
  // back for the next play.
  if (m_Particle) {
    m_IsEmissionEnabled = m_Particle->IsEmissionEnabled();
    m_IsLoopParticle = m_Particle->IsLooping();
  }
  if (m_Animator && m_ActiveInitial) m_Animator->SetManualUpdate(true);
  m_StateParticle = m_Particle ? E_STATE::IDLE : E_STATE::NONE;
  m_StateAnimator = m_Animator ? E_STATE::IDLE : E_STATE::NONE;
}

void VfxClip::FinishClip() noexcept {
  if (m_StateParticle != E_STATE::NONE) m_StateParticle = E_STATE::FINISHED;
  if (m_StateAnimator != E_STATE::NONE) m_StateAnimator = E_STATE::FINISHED;
}

void VfxClip::StepAnimator(float seconds) {
  if (!m_Animator) return;
  m_Animator->Evaluate(seconds);
  const auto state = m_Animator->CurrentState();
  if (!state.loop && state.normalized_time >= 1.0f) FinishClip();
}

void VfxClip::StartParticles(float seconds) {
  if (m_Particle) {
    m_Particle->SetEmissionEnabled(m_IsEmissionEnabled);
    m_Particle->Advance(seconds, false, true, engine::ParticleStep::Variable);
  }
  m_StateParticle = E_STATE::ACTIVE;
}

void VfxClip::StepParticles(float seconds) {
  if (!m_Particle) return;
  m_Particle->Advance(seconds, false, false, engine::ParticleStep::Variable);
  const bool empty = m_Particle->LiveCount() == 0;
  // A one-shot system needs both conditions: with a duration of 2 s, an empty moment at 1.5 s may
  // only be a gap between bursts. A looping one has no end of its own, so it finishes only once
  // Stop was called and its last particle is gone.
  if (!m_IsLoopParticle ? empty && m_Particle->Time() >= m_Particle->Duration() : empty && m_IsCalledStop) FinishClip();
}

void VfxClip::ClipUpdate(float seconds) {
  const bool active = GetEntity().ActiveInTree();
  switch (m_StateAnimator) {
    case E_STATE::WAIT_ACTIVATE:
      if (active) {
        StepAnimator(seconds);
        m_StateAnimator = E_STATE::ACTIVE;
        m_Animator->SetManualUpdate(true);
      }
      break;
    case E_STATE::START:
      StepAnimator(seconds);
      m_StateAnimator = E_STATE::ACTIVE;  // also when the step finished it: the next step finishes it again
      break;
    case E_STATE::ACTIVE:
    case E_STATE::WAIT_FINISH:
      StepAnimator(seconds);
      break;
    default:
      break;
  }
  // Runs after the animator, so an animation that ended in this update has already set this track
  // to FINISHED and the particles are not stepped again.
  switch (m_StateParticle) {
    case E_STATE::WAIT_ACTIVATE:
      if (active) StartParticles(seconds);
      break;
    case E_STATE::START:
      StartParticles(seconds);
      break;
    case E_STATE::ACTIVE:
    case E_STATE::WAIT_FINISH:
      StepParticles(seconds);
      break;
    default:
      break;
  }
}

void VfxClip::Play() {
  m_IsCalledStop = false;
  // An entity that was inactive at ClipInitialize holds its tracks back until ClipUpdate sees it
  // active.
  const E_STATE start = m_ActiveInitial ? E_STATE::START : E_STATE::WAIT_ACTIVATE;
  if (m_StateParticle != E_STATE::NONE) m_StateParticle = start;
  if (m_StateAnimator != E_STATE::NONE) m_StateAnimator = start;
}

void VfxClip::Stop() {
  m_IsCalledStop = true;
  switch (m_StateParticle) {
    case E_STATE::ACTIVE:
      if (m_Particle) m_Particle->SetEmissionEnabled(false);
      m_StateParticle = E_STATE::WAIT_FINISH;
      break;
    case E_STATE::START:  // not restarted for this play: stepping on would show nothing (see the header)
    case E_STATE::WAIT_ACTIVATE:
      m_StateParticle = E_STATE::FINISHED;
      break;
    default:
      break;
  }
  switch (m_StateAnimator) {
    case E_STATE::START:
    case E_STATE::ACTIVE:
      // A looping state would never reach its end in StepAnimator, so the clip finishes here, and
      // with it any particles just left to die out. A state that does not loop plays on to its
      // end.
      if (m_Animator && m_Animator->CurrentState().loop)
        FinishClip();
      else
        m_StateAnimator = E_STATE::WAIT_FINISH;
      break;
    case E_STATE::WAIT_ACTIVATE:
      m_StateAnimator = E_STATE::FINISHED;
      break;
    default:
      break;
  }
}

void VfxClip::ForceStop() { FinishClip(); }

bool VfxClip::IsActive() const noexcept {
  return m_StateParticle == E_STATE::ACTIVE || m_StateAnimator == E_STATE::ACTIVE;
}

bool VfxClip::IsFinished() const noexcept {
  // IDLE does not count as done: a clip that was never played reports unfinished until ForceStop
  // ends it.
  const auto done = [](E_STATE s) { return s == E_STATE::NONE || s == E_STATE::FINISHED; };
  return done(m_StateParticle) && done(m_StateAnimator);
}

}  // namespace vemlo
