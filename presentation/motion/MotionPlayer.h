#pragma once
// One layer of a MotionController: plays one clip at a time in motion frames (sixtieths of a second
// at speed 1) and cross-fades from the previous clip over `m_InterFrame` frames, optionally shaped by
// a curve. SetMotion only records the request; the controller's next evaluation does the graph work.
//
// Owned by its MotionController (which keeps it alive); it holds its owner by a weak handle.

#include <memory>

#include "engine/Object.h"
#include "engine/animation/AnimationClip.h"
#include "engine/animation/AnimationCurve.h"
#include "engine/animation/AnimationGraph.h"

namespace vemlo {

class MotionController;

class MotionPlayer {
 public:
  enum class E_GRAPH_API_SEQUENCE_ID { INVALID = -1, SET = 0, UPDATE = 1 };

  // Motion frames per second at speed 1.
  static constexpr float MOTION_FPS = 60.0f;

  // One owner update's timing: the master's seconds and the rate its frames are counted at.
  struct Step {
    float deltaTimeSecond = 0.0f;
    int rate = 60;
  };

  explicit MotionPlayer(engine::Ref<MotionController> owner) : m_MotionController(std::move(owner)) {}

  void Initialize(engine::AnimationGraph& graph);
  void SetMotion(std::shared_ptr<const engine::AnimationClip> clip, float interFrame,
                 std::shared_ptr<const engine::AnimationCurve> curve, float startFrame);
  // Advances by one owner update of `step`.
  void Update(const Step& step);

  // The controller's evaluation: arm a newly set clip, then keep the weights and speeds up to date.
  // `controllerSeconds` is the controller's accumulated time, which the graph is evaluated by.
  void Evaluate(engine::AnimationGraph& graph, float controllerSeconds);

  [[nodiscard]] engine::MixerNode& GetMixer() noexcept { return m_AnimationMixer; }
  [[nodiscard]] E_GRAPH_API_SEQUENCE_ID GetSeqId() const noexcept { return m_SeqId; }
  [[nodiscard]] bool IsMotionEnd() const noexcept { return m_IsMotionEnd; }
  [[nodiscard]] bool IsMotionLoopEnd() const noexcept { return m_IsMotionLoopEnd; }
  [[nodiscard]] float GetMotionSpeed() const noexcept { return m_MotionSpeed; }
  void SetMotionSpeed(float speed) noexcept { m_MotionSpeed = speed; }
  [[nodiscard]] float GetMotionLength() const noexcept { return m_MotionLength; }
  [[nodiscard]] float GetMotionFrame() const noexcept { return m_MotionFrame; }
  [[nodiscard]] float GetPrevMotionFrame() const noexcept { return m_PrevMotionFrame; }
  [[nodiscard]] float GetInterFrame() const noexcept { return m_InterFrame; }
  [[nodiscard]] const engine::ClipNode& GetCurrentClipNode() const noexcept { return m_CurrentClipNode; }
  [[nodiscard]] const engine::ClipNode& GetPrevClipNode() const noexcept { return m_PrevClipNode; }

 private:
  void SetMotionInternal(engine::AnimationGraph& graph, float startFrame);
  void UpdateMotionInternal(float controllerSeconds);

  E_GRAPH_API_SEQUENCE_ID m_SeqId = E_GRAPH_API_SEQUENCE_ID::INVALID;
  std::shared_ptr<const engine::AnimationClip> m_CurrentClip;
  engine::ClipNode m_CurrentClipNode;
  engine::ClipNode m_PrevClipNode;
  engine::MixerNode m_AnimationMixer;
  float m_InterTimer = 0.0f;
  float m_InterFrame = 0.0f;
  float m_StartFrame = 0.0f;
  float m_MotionSpeed = 1.0f;
  float m_MotionFrame = 0.0f;
  float m_PrevMotionFrame = 0.0f;
  float m_MotionLength = 0.0f;
  bool m_IsLoop = false;
  bool m_IsMotionEnd = false;
  bool m_IsMotionLoopEnd = false;
  std::shared_ptr<const engine::AnimationCurve> m_AnimationCurve;
  bool m_IsInSetMotionFrame = false;
  float m_GameUpdateTimeSecond = 0.0f;
  engine::Ref<MotionController> m_MotionController;
};

}  // namespace vemlo
