#pragma once
// Plays clips on an entity through its own animation graph, in five layers stacked by a layer mixer
// (layer 0 the base; the others override the channels of their body masks). Its owner advances it
// once per frame with UpdateMotionController; the component's own first-frame and per-frame
// callbacks then apply the time gathered since the last evaluation and evaluate the graph by hand.
// So within a frame the owner's update must come first: put the owner's component before this one.
//
// Timing: each update counts the master frame timing's step (no live master: the engine's scaled
// frame time, with a warning once) and advances each layer by speed × 60 / rate motion frames, where
// rate is the master's fixed rate, else its target rate, else 60.
//
// The owner initialises it once the entity is set up (again: the first graph is destroyed) and
// finalises it before the entity goes.

#include <array>
#include <cstdint>
#include <memory>

#include "engine/Component.h"
#include "engine/animation/AnimationController.h"
#include "engine/animation/AnimationGraph.h"
#include "presentation/motion/MotionPlayer.h"

namespace vemlo {

class MotionController : public engine::Component {
 public:
  static constexpr int ANIMATION_LAYER_MAX = 5;

  MotionController() = default;

  virtual void InitializeMotionController();
  virtual void UpdateMotionController();
  virtual void FinalizeMotionController();
  // A null clip is ignored, and so is a layer above 4.
  virtual void SetMotion(std::shared_ptr<const engine::AnimationClip> clip, float interFrame = 0.0f,
                         std::shared_ptr<const engine::AnimationCurve> curve = nullptr, std::uint32_t layer = 0,
                         float startFrame = 0.0f);

  void SetLayerMask(std::uint32_t layer, std::shared_ptr<const engine::BodyMask> mask, float blendWeight);
  void SwitchAnimator(const engine::Ref<engine::AnimationController>& animator);

  // Per layer (0-4; another layer reads as nothing and writes nothing).
  [[nodiscard]] bool IsMotionEnd(std::uint32_t layer = 0) const;
  [[nodiscard]] bool IsMotionLoopEnd(std::uint32_t layer = 0) const;
  void SetMotionSpeed(float speed, std::uint32_t layer = 0);
  [[nodiscard]] float GetMotionSpeed(std::uint32_t layer = 0) const;
  [[nodiscard]] float GetMotionLength(std::uint32_t layer = 0) const;
  [[nodiscard]] float GetMotionFrame(std::uint32_t layer = 0) const;
  [[nodiscard]] float GetPrevMotionFrame(std::uint32_t layer = 0) const;
  [[nodiscard]] float GetGameDeltaTimeSecond() const noexcept { return m_GameUpdateTimeSecond; }

  [[nodiscard]] const engine::AnimationGraph& GetGraph() const noexcept { return m_AnimationGraph; }
  [[nodiscard]] const engine::GraphOutput& GetGraphOutput() const noexcept { return m_GraphOutput; }
  [[nodiscard]] const engine::Ref<engine::AnimationController>& GetAnimator() const noexcept { return m_Animator; }
  [[nodiscard]] engine::LayerMixerNode& GetLayerMixer() noexcept { return m_AnimationLayerMixer; }
  // The layer, or null before initialisation and for a layer above 4.
  [[nodiscard]] const MotionPlayer* GetPlayer(std::uint32_t layer) const;

 protected:
  void OnFirstFrame() override { Evaluate(); }
  void OnFrame() override { Evaluate(); }
  void OnDestroyed() override;
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override {
    return std::make_shared<MotionController>();
  }

 private:
  void Evaluate();
  [[nodiscard]] MotionPlayer::Step CurrentStep();
  void CreateOutput();

  engine::AnimationGraph m_AnimationGraph;
  engine::GraphOutput m_GraphOutput;
  engine::Ref<engine::AnimationController> m_Animator;
  engine::LayerMixerNode m_AnimationLayerMixer;
  float m_GameUpdateTimeSecond = 0.0f;
  std::array<std::unique_ptr<MotionPlayer>, ANIMATION_LAYER_MAX> m_MotionPlayers;
  bool m_WarnedNoMaster = false;
};

}  // namespace vemlo
