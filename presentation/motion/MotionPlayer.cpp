/*
 * Keeps two clocks for a layer's motion: a frame counter, which decides ends and wraps, and
 * gathered seconds, which become the clip nodes' speed. SetMotion and Update change plain state;
 * Evaluate does the graph work, arming a new clip once and then refreshing speeds and fade
 * weights. The current clip sits on mixer input 0 and the one it replaces on input 1.
 */
#include "presentation/motion/MotionPlayer.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/MathExt.h"

namespace vemlo {

namespace {

// MathExt::Round(frame, 1000) >= length, asking Round only near the length: rounding to thousandths
// moves a frame by half a thousandth at most.
bool ReachedLength(float frame, float length) {
  if (frame + 0.001f < length) return false;
  if (frame >= length + 0.001f) return true;
  // With length 30, frame 29.9996 gets past both quick tests and rounds to 30, so it counts as
  // reached.
  return MathExt::Round(frame, 1000.0f) >= length;
}

}  // namespace

void MotionPlayer::Initialize(engine::AnimationGraph& graph) {
  m_InterTimer = 0.0f;
  m_InterFrame = 0.0f;
  m_IsLoop = false;
  m_PrevMotionFrame = 0.0f;
  m_SeqId = E_GRAPH_API_SEQUENCE_ID::INVALID;
  m_MotionSpeed = 1.0f;
  m_MotionFrame = 0.0f;
  m_GameUpdateTimeSecond = 0.0f;
  if (graph.IsValid()) m_AnimationMixer = graph.CreateMixer(2);
}

void MotionPlayer::SetMotion(std::shared_ptr<const engine::AnimationClip> clip, float interFrame,
                             std::shared_ptr<const engine::AnimationCurve> curve, float startFrame) {
  m_IsMotionEnd = false;
  // A second call before the next evaluation replaces the first, whose clip then never reaches the
  // graph.
  m_SeqId = E_GRAPH_API_SEQUENCE_ID::SET;
  m_InterTimer = 0.0f;
  m_InterFrame = interFrame;
  m_StartFrame = startFrame;
  m_MotionFrame = startFrame;
  m_PrevMotionFrame = startFrame;
  m_IsLoop = clip && clip->IsLooping();
  // Frames are sixtieths of a second, so the length is counted in the same unit whatever the
  // engine's frame-rate setting (which may well be "none").
  m_MotionLength = clip ? MathExt::Round(clip->Length() * MOTION_FPS, 1000.0f) : 0.0f;
  m_CurrentClip = std::move(clip);
  m_GameUpdateTimeSecond = 0.0f;
  m_AnimationCurve = std::move(curve);
}

void MotionPlayer::Update(const Step& step) {
  m_IsMotionLoopEnd = false;
  m_PrevMotionFrame = m_MotionFrame;
  m_GameUpdateTimeSecond += step.deltaTimeSecond * m_MotionSpeed;
  // Speed 1 at rate 30 gives 2 motion frames. The fade timer gets the same advance, so doubling
  // the speed halves the fade's duration.
  const float advance = m_MotionSpeed * MOTION_FPS / static_cast<float>(step.rate);
  m_MotionFrame += advance;
  m_InterTimer += advance;
  if (m_IsLoop) {
    if (!(m_MotionLength > 0.0f)) {  // an empty loop has nowhere to go
      m_MotionFrame = 0.0f;
      return;
    }
    // In a 40-frame loop, 39 + 2 becomes 1, and being below the previous 39 it marks the wrap.
    m_MotionFrame = std::fmod(m_MotionFrame, m_MotionLength);
    if (m_MotionFrame < m_PrevMotionFrame) m_IsMotionLoopEnd = true;
  } else if (ReachedLength(m_MotionFrame, m_MotionLength)) {
    // The frame is held at the length, and the end flag stays set until the next SetMotion.
    m_MotionFrame = m_MotionLength;
    m_IsMotionEnd = true;
  }
}

void MotionPlayer::Evaluate(engine::AnimationGraph& graph, float controllerSeconds) {
  if (m_SeqId == E_GRAPH_API_SEQUENCE_ID::SET) {
    SetMotionInternal(graph, m_StartFrame);
    m_SeqId = E_GRAPH_API_SEQUENCE_ID::UPDATE;
    UpdateMotionInternal(controllerSeconds);
  } else if (m_SeqId == E_GRAPH_API_SEQUENCE_ID::UPDATE) {
    UpdateMotionInternal(controllerSeconds);
  }
  m_GameUpdateTimeSecond = 0.0f;
}

void MotionPlayer::SetMotionInternal(engine::AnimationGraph& graph, float startFrame) {
  if (!graph.IsValid() || !m_AnimationMixer.IsValid() || !m_CurrentClip) return;
  // At most two clip nodes are kept: going from A to B to C destroys A here, even in the middle of
  // its fade, and B becomes the one fading out.
  if (m_PrevClipNode.IsValid()) m_PrevClipNode.Destroy();
  m_PrevClipNode = m_CurrentClipNode;
  m_CurrentClipNode = graph.CreateClipNode(m_CurrentClip);
  m_CurrentClipNode.SetLocalTime(startFrame / MOTION_FPS);
  m_AnimationMixer.Disconnect(0);
  m_AnimationMixer.Disconnect(1);
  m_AnimationMixer.Connect(m_CurrentClipNode, 0);
  if (m_PrevClipNode.IsValid()) {
    m_AnimationMixer.Connect(m_PrevClipNode, 1);
  } else {
    // The first clip has nothing to fade from, and UpdateMotionInternal returns before it sets
    // weights in that case, so full weight is given here.
    m_AnimationMixer.SetInputWeight(0, 1.0f);
    m_InterFrame = 0.0f;
  }
}

void MotionPlayer::UpdateMotionInternal(float controllerSeconds) {
  if (!m_CurrentClipNode.IsValid()) return;
  // The graph advances by the controller's seconds, so the speed is this layer's share of them. A
  // SetMotion between two updates of 0.016 s leaves 0.016 of 0.032, a speed of 0.5, and the clip
  // moves 0.016 s.
  const float speed = controllerSeconds > 0.0f ? m_GameUpdateTimeSecond / controllerSeconds : 0.0f;
  m_CurrentClipNode.SetSpeed(speed);
  const bool fading = m_PrevClipNode.IsValid();
  if (fading) m_PrevClipNode.SetSpeed(speed);
  if (!fading || m_PrevClipNode.IsDone()) return;
  // Testing this first also keeps a fade of zero frames from dividing by zero below. Marking the
  // old node done makes later evaluations return above.
  if (m_InterTimer >= m_InterFrame) {
    m_AnimationMixer.Disconnect(1);
    m_AnimationMixer.SetInputWeight(0, 1.0f);
    m_PrevClipNode.SetDone(true);
    return;
  }
  // Without a curve, 3 frames into a 12-frame fade gives the new clip 0.25 and the old one 0.75.
  float t = m_InterTimer / m_InterFrame;
  if (m_AnimationCurve) t = m_AnimationCurve->Evaluate(t);
  // A curve may leave [0, 1]; a weight outside it would mirror the fade.
  const float w = std::clamp(t, 0.0f, 1.0f);
  m_AnimationMixer.SetInputWeight(0, w);
  m_AnimationMixer.SetInputWeight(1, 1.0f - w);
}

}  // namespace vemlo
