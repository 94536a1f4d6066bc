#pragma once
// An animation graph: clip nodes, mixers and layer mixers wired into outputs that pose the entity
// of an animation controller. It is another way of playing clips than the controller's own states:
// while an output targets a controller, the controller's states pose nothing (they still advance and
// fire their events), and the graph's evaluations pose the entity instead. Graphs fire no clip events.
//
// Lifetime: the graph and its nodes and outputs live until the graph (or the node, or the output)
// is destroyed. The handles below hold nothing alive; a destroyed one tests invalid, and any use of
// it other than IsValid is an InvalidOperationError. A graph must not outlive the world it was made in.
//
// Time: on manual update, only Evaluate(seconds) advances the graph; otherwise, once played, the
// world's animation pass evaluates it by each frame's scaled step. An evaluation first advances every
// clip node (local time += seconds × speed; a looping clip wraps, another holds its end), then poses
// each output's entity from its source:
//   - a clip node gives its clip's curves at its local time;
//   - a mixer blends its inputs by their weights, normalised over the connected inputs;
//   - a layer mixer starts from input 0 (the base, scaled by its weight) and lets each later input
//     override the channels of its body mask (all channels when it has none) by its weight.
// A channel that only some inputs animate blends with its rest value (the value it had when the
// output first posed it) for the rest of the weight.

#include <cstddef>
#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/animation/AnimationClip.h"
#include "engine/animation/BodyMask.h"

namespace engine {

class AnimationController;
class World;

namespace internal {
struct GraphState;
struct GraphNodeState;
struct GraphOutputState;
}  // namespace internal

// Any node of a graph.
class GraphNode {
 public:
  GraphNode() = default;
  [[nodiscard]] bool IsValid() const noexcept;
  // Disconnects it from every input it feeds and removes it from its graph.
  void Destroy();
  [[nodiscard]] std::size_t InputCount() const;
  // The node's speed factor and done mark (a mark for the graph's user; the graph ignores it).
  [[nodiscard]] float Speed() const;
  void SetSpeed(float speed);
  [[nodiscard]] bool IsDone() const;
  void SetDone(bool done);

  friend bool operator==(const GraphNode& a, const GraphNode& b) noexcept;

 protected:
  friend class AnimationGraph;
  friend class MixerNode;
  friend class GraphOutput;
  explicit GraphNode(const std::shared_ptr<internal::GraphNodeState>& state) noexcept
      : state_(state), raw_(state.get()) {}
  [[nodiscard]] internal::GraphNodeState& State() const;  // throws when invalid
  // The raw pointer is followed only while the weak one has not expired: a validity test without
  // touching the shared count, which evaluations make many times a frame.
  std::weak_ptr<internal::GraphNodeState> state_;
  internal::GraphNodeState* raw_ = nullptr;
};

class ClipNode : public GraphNode {
 public:
  ClipNode() = default;
  [[nodiscard]] const std::shared_ptr<const AnimationClip>& Clip() const;
  // Seconds into the clip. Setting it does not wrap or clamp until the next evaluation.
  [[nodiscard]] float LocalTime() const;
  void SetLocalTime(float seconds);

 private:
  friend class AnimationGraph;
  using GraphNode::GraphNode;
};

// A mixer of n inputs; LayerMixerNode adds body masks.
class MixerNode : public GraphNode {
 public:
  MixerNode() = default;
  // Connects `source` (of the same graph) to input `input`, replacing what was there; an input out
  // of range, a node of another graph, or a connection that would make a loop is an argument error.
  void Connect(const GraphNode& source, std::size_t input);
  void Disconnect(std::size_t input);
  [[nodiscard]] GraphNode Input(std::size_t input) const;  // invalid when unconnected
  [[nodiscard]] float InputWeight(std::size_t input) const;
  void SetInputWeight(std::size_t input, float weight);

 protected:
  friend class AnimationGraph;
  using GraphNode::GraphNode;
};

class LayerMixerNode : public MixerNode {
 public:
  LayerMixerNode() = default;
  // The channels input `input` overrides; none: every channel.
  void SetLayerMask(std::size_t input, std::shared_ptr<const BodyMask> mask);
  [[nodiscard]] const std::shared_ptr<const BodyMask>& LayerMask(std::size_t input) const;

 private:
  friend class AnimationGraph;
  using MixerNode::MixerNode;
};

// Binds a node of the graph to the animation controller whose entity it poses.
class GraphOutput {
 public:
  GraphOutput() = default;
  [[nodiscard]] bool IsValid() const noexcept;
  void Destroy();
  [[nodiscard]] const std::string& Name() const;
  [[nodiscard]] Ref<AnimationController> Target() const;
  void SetSource(const GraphNode& source);

 private:
  friend class AnimationGraph;
  explicit GraphOutput(const std::shared_ptr<internal::GraphOutputState>& state) noexcept
      : state_(state), raw_(state.get()) {}
  [[nodiscard]] internal::GraphOutputState& State() const;
  std::weak_ptr<internal::GraphOutputState> state_;
  internal::GraphOutputState* raw_ = nullptr;
};

class AnimationGraph {
 public:
  AnimationGraph() = default;
  [[nodiscard]] static AnimationGraph Create(World& world, std::string name);

  [[nodiscard]] bool IsValid() const noexcept;
  // Destroys the graph with its nodes and outputs; the targeted controllers pose by their states again.
  void Destroy();
  [[nodiscard]] const std::string& Name() const;

  [[nodiscard]] bool IsManualUpdate() const;
  void SetManualUpdate(bool manual);
  void Play();
  void Stop();
  [[nodiscard]] bool IsPlaying() const;
  // Advances by `seconds` and poses the outputs, whatever the update mode; negative or non-finite
  // seconds are an argument out-of-range error.
  void Evaluate(float seconds);

  // A clip node for `clip` (not null) at local time 0 and speed 1.
  [[nodiscard]] ClipNode CreateClipNode(std::shared_ptr<const AnimationClip> clip);
  [[nodiscard]] MixerNode CreateMixer(std::size_t inputs);
  [[nodiscard]] LayerMixerNode CreateLayerMixer(std::size_t inputs);
  // An output that poses `target`'s entity from `source` (an invalid source: poses nothing yet).
  [[nodiscard]] GraphOutput CreateOutput(std::string name, const Ref<AnimationController>& target,
                                         const GraphNode& source);
  [[nodiscard]] std::size_t NodeCount() const;
  [[nodiscard]] std::size_t OutputCount() const;

  friend bool operator==(const AnimationGraph& a, const AnimationGraph& b) noexcept;

 private:
  explicit AnimationGraph(const std::shared_ptr<internal::GraphState>& state) noexcept
      : state_(state), raw_(state.get()) {}
  [[nodiscard]] internal::GraphState& State() const;
  std::weak_ptr<internal::GraphState> state_;
  internal::GraphState* raw_ = nullptr;
};

}  // namespace engine
