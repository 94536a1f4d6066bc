/*
 * Builds and drives the animation graph of one entity. InitializeMotionController chains each
 * layer's mixer into the layer mixer, and that into an output on the animator; before it has run,
 * the player slots are null and the per-layer calls do nothing. UpdateMotionController moves the
 * players' frame counters and adds up seconds, and Evaluate then spends those seconds on the graph
 * and clears them.
 */
#include "presentation/motion/MotionController.h"

#include "engine/Entity.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/World.h"
#include "foundation/timing/MasterDeltaTimeSystem.h"

namespace vemlo {

void MotionController::OnDestroyed() {
  // The graph lives in the world's keeping: one whose controller goes unfinalised must not stay.
  if (m_AnimationGraph.IsValid()) m_AnimationGraph.Destroy();
}

void MotionController::InitializeMotionController() {
  if (m_AnimationGraph.IsValid()) m_AnimationGraph.Destroy();  // a second initialise starts afresh
  m_Animator = GetEntity().FindInDescendants<engine::AnimationController>(true);
  m_AnimationGraph = engine::AnimationGraph::Create(GetWorld(), GetEntity().Name() + ".MotionController");
  const auto self = engine::RefTo(this).As<MotionController>();
  // New players replace the old ones, so the motions and speeds of an earlier initialise are gone.
  // Each makes its mixer from the graph, which must therefore exist before this loop, while the
  // connecting has to wait until after it.
  for (auto& player : m_MotionPlayers) {
    player = std::make_unique<MotionPlayer>(self);
    player->Initialize(m_AnimationGraph);
  }
  m_AnimationLayerMixer = m_AnimationGraph.CreateLayerMixer(ANIMATION_LAYER_MAX);
  for (std::size_t i = 0; i < m_MotionPlayers.size(); ++i)
    m_AnimationLayerMixer.Connect(m_MotionPlayers[i]->GetMixer(), i);
  m_AnimationLayerMixer.SetInputWeight(0, 1.0f);
  m_GraphOutput = engine::GraphOutput();
  if (m_Animator)
    CreateOutput();
  else
    engine::Log::Error("MotionController on " + engine::QuoteForLog(GetEntity().Path()) +
                       " found no animation controller on its entity or below; its motions pose nothing.");
  // Manual, so that the graph's time moves by the seconds Evaluate passes in.
  m_AnimationGraph.SetManualUpdate(true);
  m_AnimationGraph.Play();
}

void MotionController::CreateOutput() {
  m_GraphOutput = m_AnimationGraph.CreateOutput(m_Animator->GetEntity().Name(), m_Animator, m_AnimationLayerMixer);
}

// The seconds move the clips in the graph, while the rate moves the frame counters that decide
// when a motion ends.
MotionPlayer::Step MotionController::CurrentStep() {
  const auto master = MasterDeltaTimeSystem::GetInstance().Lock();
  if (!master) {
    if (!m_WarnedNoMaster) {
      m_WarnedNoMaster = true;
      engine::Log::Warning("MotionController on " + engine::QuoteForLog(GetEntity().Path()) +
                           " found no master frame timing; it counts the engine's frame time at 60 frames a second.");
    }
    return {GetWorld().GetTime().ScaledStep(), 60};
  }
  // A fixed rate wins over the target rate: fixed 30 makes each update worth 2 motion frames at
  // speed 1. The result must be positive because MotionPlayer::Update divides by it.
  int rate = master->GetFixedFrameRate() > 0 ? master->GetFixedFrameRate() : master->GetTargetFrameRate();
  if (rate <= 0) rate = 60;  // "no limit" still counts frames in sixtieths
  return {master->GetDeltaTimeSecond(), rate};
}

void MotionController::UpdateMotionController() {
  // Initialising fills the slots together, so the first stands for the rest.
  if (!m_MotionPlayers[0]) return;
  const MotionPlayer::Step step = CurrentStep();
  for (auto& player : m_MotionPlayers) player->Update(step);
  // Updates made before the next evaluation add up: two of 0.016 s leave 0.032 s.
  m_GameUpdateTimeSecond += step.deltaTimeSecond;
}

void MotionController::FinalizeMotionController() {
  // The validity test lets this be called twice, or be followed by OnDestroyed.
  if (m_AnimationGraph.IsValid()) m_AnimationGraph.Destroy();
}

void MotionController::SetMotion(std::shared_ptr<const engine::AnimationClip> clip, float interFrame,
                                 std::shared_ptr<const engine::AnimationCurve> curve, std::uint32_t layer,
                                 float startFrame) {
  if (!clip || layer >= ANIMATION_LAYER_MAX || !m_MotionPlayers[layer]) return;
  m_MotionPlayers[layer]->SetMotion(std::move(clip), interFrame, std::move(curve), startFrame);
}

void MotionController::SetLayerMask(std::uint32_t layer, std::shared_ptr<const engine::BodyMask> mask,
                                    float blendWeight) {
  if (layer >= ANIMATION_LAYER_MAX || !m_AnimationLayerMixer.IsValid()) return;
  // No mask mutes the layer, the base included. Its player keeps counting, and a later call with a
  // mask brings it back at the weight given then.
  if (!mask) {
    m_AnimationLayerMixer.SetInputWeight(layer, 0.0f);
    return;
  }
  m_AnimationLayerMixer.SetLayerMask(layer, std::move(mask));
  m_AnimationLayerMixer.SetInputWeight(layer, blendWeight);
}

void MotionController::SwitchAnimator(const engine::Ref<engine::AnimationController>& animator) {
  if (!animator || !m_AnimationGraph.IsValid()) return;
  // The output alone is rebuilt, so the layers play on through the new animator. The old output
  // goes first, or the graph would keep both. A second initialise searches the entity again and
  // drops this choice.
  if (m_GraphOutput.IsValid()) m_GraphOutput.Destroy();
  m_Animator = animator;
  CreateOutput();
}

const MotionPlayer* MotionController::GetPlayer(std::uint32_t layer) const {
  return layer < ANIMATION_LAYER_MAX ? m_MotionPlayers[layer].get() : nullptr;
}

bool MotionController::IsMotionEnd(std::uint32_t layer) const {
  const auto* p = GetPlayer(layer);
  // Reads false for a layer without a player, so a caller waiting for the end there would wait for
  // good.
  return p && p->IsMotionEnd();
}
bool MotionController::IsMotionLoopEnd(std::uint32_t layer) const {
  const auto* p = GetPlayer(layer);
  return p && p->IsMotionLoopEnd();
}
void MotionController::SetMotionSpeed(float speed, std::uint32_t layer) {
  // The speed outlasts SetMotion; initialising again puts it back to 1.
  if (layer < ANIMATION_LAYER_MAX && m_MotionPlayers[layer]) m_MotionPlayers[layer]->SetMotionSpeed(speed);
}
float MotionController::GetMotionSpeed(std::uint32_t layer) const {
  const auto* p = GetPlayer(layer);
  return p ? p->GetMotionSpeed() : 0.0f;
}
float MotionController::GetMotionLength(std::uint32_t layer) const {
  const auto* p = GetPlayer(layer);
  return p ? p->GetMotionLength() : 0.0f;
}
float MotionController::GetMotionFrame(std::uint32_t layer) const {
  const auto* p = GetPlayer(layer);
  return p ? p->GetMotionFrame() : 0.0f;
}
float MotionController::GetPrevMotionFrame(std::uint32_t layer) const {
  const auto* p = GetPlayer(layer);
  return p ? p->GetPrevMotionFrame() : 0.0f;
}

void MotionController::Evaluate() {
  if (!m_MotionPlayers[0]) return;
  // The players go first because they set the clip speeds from these same seconds, which the graph
  // then applies. With no update since the last evaluation the seconds are zero and the clips
  // stand still.
  for (auto& player : m_MotionPlayers) player->Evaluate(m_AnimationGraph, m_GameUpdateTimeSecond);
  if (m_AnimationGraph.IsValid()) m_AnimationGraph.Evaluate(m_GameUpdateTimeSecond);
  m_GameUpdateTimeSecond = 0.0f;
}

}  // namespace vemlo
