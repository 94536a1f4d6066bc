/*
 * Builds blended poses from trees of clip and mixer nodes and writes them to the local positions
 * and scales of entities. A per-world AnimationGraphs service owns the graph states, while the
 * public handles hold weak references and reach them through State(), which throws once they are
 * destroyed. An evaluation first advances the clip nodes, then samples each output's tree into
 * scratch poses and writes the result to entities at or below the target controller's entity. Rest
 * values, recorded per output when a channel is first looked up, fill in the weight that the
 * inputs leave uncovered.
 */
#include "engine/animation/AnimationGraph.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/Entity.h"
#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/animation/AnimationController.h"

namespace engine {

namespace internal {

// One animated value while a pose is built: the weighted sum of what the inputs gave, and the weight
// it covers (the rest value fills in for the remainder when it is applied).
struct PoseChannel {
  // Points into a clip's binding, so it is good only while a node holds that clip.
  const std::string* path;
  CurveProperty property;
  Vector3 value;
  float weight;
};
using Pose = std::vector<PoseChannel>;

// One struct serves the three kinds: `clip` and `time` matter to clip nodes, `inputs` to the two
// mixers.
struct GraphNodeState {
  enum class Kind { Clip, Mixer, LayerMixer };
  struct Input {
    std::shared_ptr<GraphNodeState> source;
    float weight = 0.0f;
    // Read only for inputs above 0 of a layer mixer; null lets every path through.
    std::shared_ptr<const BodyMask> mask;
  };

  Kind kind = Kind::Clip;
  GraphState* graph = nullptr;  // cleared when the node or its graph is destroyed
  std::shared_ptr<const AnimationClip> clip;
  float time = 0.0f;
  // Only AdvanceClip reads this, so the speed of a mixer does not scale the clips that feed it.
  float speed = 1.0f;
  // Changed only through SetDone; a clip that reaches its end leaves it as it is, and sampling
  // ignores it.
  bool done = false;
  std::vector<Input> inputs;
};

struct GraphOutputState {
  // A channel this output has posed: its rest value and, resolved once, the entity it moves.
  struct Rest {
    std::string path;
    const std::string* key;  // the path string first seen for it: most lookups match by address
    CurveProperty property;
    Vector3 value;
    std::weak_ptr<Entity> entity;
    Entity* entity_raw;  // followed only while `entity` has not expired
    bool posed;          // animated in the evaluation under way
  };
  GraphState* graph = nullptr;
  std::string name;
  Ref<AnimationController> target;
  // The target and its entity once more, for the evaluations: followed only while not expired and
  // not destroyed, so a pose touches no shared count.
  std::weak_ptr<AnimationController> target_weak;
  AnimationController* target_raw = nullptr;
  std::weak_ptr<Entity> root_weak;
  Entity* root_raw = nullptr;
  std::shared_ptr<GraphNodeState> source;
  // Grows as channels are first met and is not trimmed, so a channel that is no longer animated
  // can still be put back to its rest value.
  std::vector<Rest> rests;
};

class GraphRegistry;

struct GraphState {
  World* world = nullptr;   // cleared when the graph is destroyed
  GraphRegistry* registry = nullptr;  // keeps the graph; outlives it
  std::string name;
  bool manual = false;
  bool playing = false;
  std::vector<std::shared_ptr<GraphNodeState>> nodes;
  std::vector<std::shared_ptr<GraphOutputState>> outputs;
  std::vector<Pose> scratch;  // one pose per depth of the node tree, kept between evaluations
};

// Lets a graph state call back to its keeper without naming AnimationGraphs, which is local to
// this source file.
class GraphRegistry {
 public:
  virtual void Remove(GraphState& graph) = 0;
  // The graph's update mode or play state changed.
  virtual void Changed(GraphState& graph) = 0;

 protected:
  // Protected and not virtual: nobody can delete the keeper through this interface.
  ~GraphRegistry() = default;
};

}  // namespace internal

namespace {

using internal::GraphNodeState;
using internal::GraphOutputState;
using internal::GraphState;
using internal::Pose;
using internal::PoseChannel;

[[noreturn]] void ThrowDestroyed(const char* what) {
  throw InvalidOperationError(std::string("The animation graph ") + what + " was destroyed.");
}

// Keeps every graph of a world alive and evaluates the automatic ones in the animation pass.
class AnimationGraphs final : public internal::GraphRegistry {
 public:
  explicit AnimationGraphs(World& world) : world_(world) {
    pass_ = world.AddPass(FramePhase::Animation, [this] { Run(); });
  }
  // The graphs are cleared while their states still exist, so each target controller that is still
  // alive gets its output count lowered.
  virtual ~AnimationGraphs() {
    for (const auto& graph : graphs_) Clear(*graph);
  }
  AnimationGraphs(const AnimationGraphs&) = delete;
  AnimationGraphs& operator=(const AnimationGraphs&) = delete;

  std::shared_ptr<GraphState> Add() {
    auto graph = std::make_shared<GraphState>();
    graph->world = &world_;
    graph->registry = this;
    graphs_.push_back(graph);
    return graph;
  }
  void Remove(GraphState& graph) override {
    Clear(graph);
    std::erase_if(automatic_, [&](const auto& g) { return g.get() == &graph; });
    // This may drop the last reference to the graph, so a caller that touches it afterwards must
    // hold one of its own, as AnimationGraph::Destroy does.
    std::erase_if(graphs_, [&](const auto& g) { return g.get() == &graph; });
  }
  // Only played graphs on automatic update are in the pass's list, so manual ones cost it nothing.
  void Changed(GraphState& graph) override {
    const bool wanted = graph.playing && !graph.manual;
    const auto it = std::find_if(automatic_.begin(), automatic_.end(), [&](const auto& g) { return g.get() == &graph; });
    // Adding only when absent keeps one entry per graph: playing twice in a row must not advance
    // it twice per frame.
    if (wanted && it == automatic_.end()) {
      // Only a reference to the graph is at hand, so the owning pointer to share is looked up by
      // address.
      for (const auto& g : graphs_)
        if (g.get() == &graph) automatic_.push_back(g);
    } else if (!wanted && it != automatic_.end()) {
      automatic_.erase(it);
    }
  }
  static void Clear(GraphState& graph);

 private:
  void Run();

  World& world_;
  World::PassId pass_ = 0;
  std::vector<std::shared_ptr<GraphState>> graphs_;
  std::vector<std::shared_ptr<GraphState>> automatic_;
  std::vector<std::shared_ptr<GraphState>> snapshot_;
};

// Undoes CreateOutput: lowers the count raised there, so the controller can pose again once no
// output targets it. Clearing `graph` is what makes remaining handles invalid. The rest values are
// not written back, so the entities keep the last pose.
void DetachOutput(GraphOutputState& output) {
  if (const auto controller = output.target.Lock()) controller->DetachGraphOutput();
  output.graph = nullptr;
  output.source = nullptr;
  output.target = nullptr;
}

void AnimationGraphs::Clear(GraphState& graph) {
  for (const auto& output : graph.outputs) DetachOutput(*output);
  for (const auto& node : graph.nodes) {
    node->graph = nullptr;
    node->inputs.clear();  // inputs hold their sources: break every chain
  }
  graph.outputs.clear();
  graph.nodes.clear();
}

// Defined below with the evaluation.
void EvaluateGraph(GraphState& graph, float seconds);

void AnimationGraphs::Run() {
  if (automatic_.empty()) return;
  snapshot_ = automatic_;  // an evaluation may destroy graphs
  const float step = world_.GetTime().ScaledStep();
  // Checked again for each graph, because an earlier evaluation in this pass may have stopped,
  // destroyed or switched a later one. A graph first played during the pass is not in the snapshot
  // and starts with the next pass.
  for (const auto& graph : snapshot_)
    if (graph->world && graph->playing && !graph->manual) EvaluateGraph(*graph, step);
  // Releases the references, so that graphs destroyed during the pass can go; the vector keeps its
  // capacity for the next frame.
  snapshot_.clear();
}

// --- posing

bool SamePath(const std::string* a, const std::string* b) { return a == b || *a == *b; }

PoseChannel* FindChannel(Pose& pose, const std::string* path, CurveProperty property) {
  for (auto& channel : pose)
    if (channel.property == property && SamePath(channel.path, path)) return &channel;
  return nullptr;
}

// An empty path means the root itself; other paths are searched from the root.
Ref<Entity> EntityAt(Entity& root, const std::string& path) {
  return path.empty() ? RefTo(&root) : root.Find(path);
}

Vector3 ReadChannel(const Entity& entity, CurveProperty property) {
  const auto& transform = entity.GetTransform();
  return property == CurveProperty::LocalPosition ? transform.LocalPosition() : transform.LocalScale();
}

// The channels an output has posed, with the value each had before it first did.
class RestValues {
 public:
  RestValues(GraphOutputState& output, Entity& root) : output_(output), root_(root) {}
  // Finds the entry for a channel or records it with the value the entity has right now, so the
  // first call must come before the first write to that channel. The reference lasts only until
  // the next call, since adding an entry may move the others.
  GraphOutputState::Rest& Of(const std::string& path, CurveProperty property) {
    for (auto& rest : output_.rests)
      if (rest.property == property && (rest.key == &path || rest.path == path)) return rest;
    // These defaults stand when no entity is found at the path. The entry then keeps its empty
    // entity, so Write does nothing for it.
    GraphOutputState::Rest rest{path, &path, property,
                                property == CurveProperty::LocalScale ? Vector3::One() : Vector3::Zero(), {}, nullptr, false};
    if (const auto entity = EntityAt(root_, path).Lock()) {
      rest.value = ReadChannel(*entity, property);
      rest.entity = entity;
      rest.entity_raw = entity.get();
    }
    return output_.rests.emplace_back(std::move(rest));
  }
  // Fills the uncovered weight with the rest value. The channel's value is already multiplied by
  // its weight, so it is added as it is: a value of 4 at weight 0.25 is stored as 1, and with a
  // rest value of 2 the result is 1 + 2 * 0.75 = 2.5.
  Vector3 Complete(const PoseChannel& channel) {
    const Vector3 rest = Of(*channel.path, channel.property).value;  // also remembers it for later
    if (channel.weight >= 1.0f) return channel.value;
    return channel.value + rest * (1.0f - channel.weight);
  }

 private:
  GraphOutputState& output_;
  Entity& root_;
};

void Sample(GraphState& graph, const GraphNodeState& node, std::size_t depth, RestValues& rests);

// Growing the vector may move every pose in it, so a reference taken before a deeper Sample call
// must be fetched again after it. Clearing keeps the pose's capacity for later evaluations.
Pose& ScratchAt(GraphState& graph, std::size_t depth) {
  while (graph.scratch.size() <= depth) graph.scratch.emplace_back();
  Pose& pose = graph.scratch[depth];
  pose.clear();
  return pose;
}

void SampleClip(const GraphNodeState& node, Pose& out) {
  const auto& clip = *node.clip;
  // SetLocalTime stores any number, so the range is enforced here as well as in AdvanceClip.
  const float t = std::clamp(node.time, 0.0f, clip.Length());
  for (const auto& binding : clip.Curves())
    out.push_back({&binding.path, binding.property, binding.curve.Evaluate(t), 1.0f});
}

// The one input a mixer passes on unchanged (alone and weighing at least 1 after normalising), or null.
const GraphNodeState* OnlyInput(const GraphNodeState& node, bool layers) {
  const GraphNodeState* only = nullptr;
  for (std::size_t i = 0; i < node.inputs.size(); ++i) {
    const auto& input = node.inputs[i];
    if (!input.source || !(input.weight > 0.0f)) continue;
    // A second contributing input means real mixing.
    if (only) return nullptr;
    if (layers && (i != 0 || input.weight < 1.0f)) return nullptr;  // an upper layer mixes with the rest pose
    only = input.source.get();
  }
  return only;
}

void SampleMixer(GraphState& graph, const GraphNodeState& node, std::size_t depth, RestValues& rests) {
  // Samples into the same depth, which saves a scratch pose and a pass over its channels. A plain
  // mixer may do this at any positive weight, since normalising a lone input gives it a share of
  // 1.
  if (const auto* only = OnlyInput(node, false)) return Sample(graph, *only, depth, rests);
  float total = 0.0f;
  for (const auto& input : node.inputs)
    if (input.source && input.weight > 0.0f) total += input.weight;
  // With no contributing input the pose stays empty, so an output fed directly by this mixer
  // returns its channels to their rest values.
  if (!(total > 0.0f)) return;
  for (const auto& input : node.inputs) {
    if (!input.source || !(input.weight > 0.0f)) continue;
    // Weights 1 and 3 give shares 0.25 and 0.75. A channel that only the second input animates
    // ends with weight 0.75, and the rest value supplies the other quarter.
    const float share = input.weight / total;
    Sample(graph, *input.source, depth + 1, rests);
    // Fetched after the Sample call, which may have reallocated the scratch vector.
    Pose& out = graph.scratch[depth];
    for (const auto& channel : graph.scratch[depth + 1]) {
      PoseChannel* into = FindChannel(out, channel.path, channel.property);
      if (!into) into = &out.emplace_back(PoseChannel{channel.path, channel.property, Vector3::Zero(), 0.0f});
      into->value = into->value + channel.value * share;
      into->weight += channel.weight * share;
    }
  }
}

// Applies inputs in index order, each over the result so far. Unlike SampleMixer it does not
// normalise: each weight, capped at 1, says how far that layer replaces what lies below it.
void SampleLayers(GraphState& graph, const GraphNodeState& node, std::size_t depth, RestValues& rests) {
  if (const auto* only = OnlyInput(node, true)) return Sample(graph, *only, depth, rests);
  for (std::size_t i = 0; i < node.inputs.size(); ++i) {
    const auto& input = node.inputs[i];
    if (!input.source || !(input.weight > 0.0f)) continue;
    const float w = std::fmin(input.weight, 1.0f);
    Sample(graph, *input.source, depth + 1, rests);
    Pose& out = graph.scratch[depth];
    for (const auto& channel : graph.scratch[depth + 1]) {
      // The base is only scaled, not completed, so a base weight below 1 leaves room for the rest
      // value. Its mask is not consulted.
      if (i == 0) {  // the base
        out.push_back({channel.path, channel.property, channel.value * w, channel.weight * w});
        continue;
      }
      if (input.mask && !input.mask->Contains(*channel.path)) continue;
      // Both sides are made complete before blending, so a partly covered channel blends as the
      // pose it would show, not as a reduced sum.
      const Vector3 layer = rests.Complete(channel);
      PoseChannel* into = FindChannel(out, channel.path, channel.property);
      const Vector3 base = into ? rests.Complete(*into) : rests.Of(*channel.path, channel.property).value;
      // A base of 2 under a layer of 6 at weight 0.5 gives 2 * 0.5 + 6 * 0.5 = 4. The rest value
      // is already included, hence the weight of 1 stored below.
      const Vector3 blended = base * (1.0f - w) + layer * w;
      if (into)
        *into = {into->path, into->property, blended, 1.0f};
      else
        out.push_back({channel.path, channel.property, blended, 1.0f});
    }
  }
}

// On return the node's pose is in graph.scratch[depth]; deeper entries are working space that the
// next input overwrites. The recursion ends because Connect refuses loops.
void Sample(GraphState& graph, const GraphNodeState& node, std::size_t depth, RestValues& rests) {
  Pose& out = ScratchAt(graph, depth);
  switch (node.kind) {
    case GraphNodeState::Kind::Clip:
      SampleClip(node, out);
      break;
    case GraphNodeState::Kind::Mixer:
      SampleMixer(graph, node, depth, rests);
      break;
    case GraphNodeState::Kind::LayerMixer:
      SampleLayers(graph, node, depth, rests);
      break;
  }
}

void Write(GraphOutputState::Rest& rest, const Vector3& value) {
  // The expiry test must come first: the raw pointer may dangle once the entity is gone.
  if (rest.entity.expired() || !rest.entity_raw || rest.entity_raw->IsDestroyed()) return;
  auto& transform = rest.entity_raw->GetTransform();
  if (rest.property == CurveProperty::LocalPosition)
    transform.SetLocalPosition(value);
  else
    transform.SetLocalScale(value);
}

void PoseOutput(GraphState& graph, GraphOutputState& output) {
  // An output without a source writes nothing, so the entities keep their last pose. This differs
  // from a source that yields an empty pose, which sends the channels back to rest.
  if (!output.source) return;
  if (output.target_weak.expired() || output.target_raw->IsDestroyed()) return;
  if (output.root_weak.expired() || output.root_raw->IsDestroyed()) return;
  RestValues rests(output, *output.root_raw);
  Sample(graph, *output.source, 0, rests);
  // Reset after sampling and before writing: entries that sampling has just added are covered too,
  // and only the channels of the final pose get marked.
  for (auto& rest : output.rests) rest.posed = false;
  for (const auto& channel : graph.scratch[0]) {
    // Used up before the next Of call, which may move the entries.
    auto& rest = rests.Of(*channel.path, channel.property);
    rest.posed = true;
    Write(rest, channel.weight >= 1.0f ? channel.value : channel.value + rest.value * (1.0f - channel.weight));
  }
  // A channel this output posed before and no input animates now goes back to its rest value.
  for (auto& rest : output.rests)
    if (!rest.posed) Write(rest, rest.value);
}

void AdvanceClip(GraphNodeState& node, float seconds) {
  const float length = node.clip->Length();
  node.time += seconds * node.speed;
  // A looping clip of length 0 takes the other branch, where the clamp gives 0; fmod by 0 would
  // give NaN.
  if (node.clip->IsLooping() && length > 0.0f) {
    node.time = std::fmod(node.time, length);
    // fmod keeps the sign of the time, so playing backwards needs this step: with length 2, time
    // 0.5, speed -1 and a step of 1, the time becomes -0.5 and then 1.5.
    if (node.time < 0.0f) node.time += length;
  } else {
    node.time = std::clamp(node.time, 0.0f, length);
  }
}

void EvaluateGraph(GraphState& graph, float seconds) {
  // Clips advance here, once per evaluation, and not while sampling: a clip that feeds several
  // mixers or outputs would otherwise move once for each of them. Clips connected to nothing
  // advance too.
  for (const auto& node : graph.nodes)  // advancing changes no node list
    if (node->kind == GraphNodeState::Kind::Clip) AdvanceClip(*node, seconds);
  for (std::size_t i = 0; i < graph.outputs.size(); ++i) PoseOutput(graph, *graph.outputs[i]);
}


// True when `node` is `target` or feeds it through its inputs.
bool Reaches(const GraphNodeState& node, const GraphNodeState* target) {
  if (&node == target) return true;
  for (const auto& input : node.inputs)
    if (input.source && Reaches(*input.source, target)) return true;
  return false;
}

}  // namespace

// --- GraphNode

bool GraphNode::IsValid() const noexcept { return raw_ && !state_.expired() && raw_->graph; }

// Gate for the node accessors. IsValid tests expiry before it follows the raw pointer, and a
// cleared `graph` marks a destroyed node even while something still holds its state.
internal::GraphNodeState& GraphNode::State() const {
  if (!IsValid()) ThrowDestroyed("node");
  return *raw_;  // the graph holds it while it is valid
}

// Compares ownership, not addresses, so two handles to the same node stay equal after it is
// destroyed, and two empty handles are equal.
bool operator==(const GraphNode& a, const GraphNode& b) noexcept {
  return !a.state_.owner_before(b.state_) && !b.state_.owner_before(a.state_);
}

void GraphNode::Destroy() {
  auto& node = State();
  GraphState& graph = *node.graph;
  // Inputs lose their source but keep their slot, weight and mask, so the indices of other inputs
  // do not shift.
  for (const auto& other : graph.nodes)
    for (auto& input : other->inputs)
      if (input.source.get() == &node) input.source = nullptr;
  for (const auto& output : graph.outputs)
    if (output->source.get() == &node) output->source = nullptr;
  node.graph = nullptr;
  node.inputs.clear();
  // Comes last, since the list may hold the final reference to the node; `node` must not be used
  // after this.
  std::erase_if(graph.nodes, [&](const auto& n) { return n.get() == &node; });
}

std::size_t GraphNode::InputCount() const { return State().inputs.size(); }
float GraphNode::Speed() const { return State().speed; }
void GraphNode::SetSpeed(float speed) { State().speed = speed; }
bool GraphNode::IsDone() const { return State().done; }
void GraphNode::SetDone(bool done) { State().done = done; }

const std::shared_ptr<const AnimationClip>& ClipNode::Clip() const { return State().clip; }
float ClipNode::LocalTime() const { return State().time; }
// Kept as given until the next evaluation wraps or clamps it. A looping clip set to exactly its
// length therefore continues from 0.
void ClipNode::SetLocalTime(float seconds) { State().time = seconds; }

// --- MixerNode

namespace {
GraphNodeState::Input& InputAt(GraphNodeState& node, std::size_t input) {
  if (input >= node.inputs.size())
    throw ArgumentOutOfRangeError("The node has " + std::to_string(node.inputs.size()) + " inputs, not an input " +
                                  std::to_string(input) + ".");
  return node.inputs[input];
}
}  // namespace

// The checks all come before the assignment, so a refused connection leaves the input as it was.
// Connecting replaces an earlier source and keeps the weight.
void MixerNode::Connect(const GraphNode& source, std::size_t input) {
  auto& node = State();
  auto& slot = InputAt(node, input);
  auto& from = source.State();
  if (from.graph != node.graph) throw ArgumentError("A node can only be connected within its own graph.");
  // Also refuses connecting a node to itself, since Reaches starts with the node it is given.
  // Sampling and Reaches itself recurse without a visited list and depend on this.
  if (Reaches(from, &node)) throw ArgumentError("The connection would make a loop in the graph.");
  slot.source = source.state_.lock();
}

void MixerNode::Disconnect(std::size_t input) { InputAt(State(), input).source = nullptr; }

// An input without a source gives a handle that is not valid.
GraphNode MixerNode::Input(std::size_t input) const { return GraphNode(InputAt(State(), input).source); }

float MixerNode::InputWeight(std::size_t input) const { return InputAt(State(), input).weight; }

// Any number is stored. Sampling treats zero, negative and NaN weights as if the input were not
// connected.
void MixerNode::SetInputWeight(std::size_t input, float weight) { InputAt(State(), input).weight = weight; }

void LayerMixerNode::SetLayerMask(std::size_t input, std::shared_ptr<const BodyMask> mask) {
  InputAt(State(), input).mask = std::move(mask);
}

const std::shared_ptr<const BodyMask>& LayerMixerNode::LayerMask(std::size_t input) const {
  return InputAt(State(), input).mask;
}

// --- GraphOutput

bool GraphOutput::IsValid() const noexcept { return raw_ && !state_.expired() && raw_->graph; }

internal::GraphOutputState& GraphOutput::State() const {
  if (!IsValid()) ThrowDestroyed("output");
  return *raw_;
}

void GraphOutput::Destroy() {
  auto& output = State();
  // Taken before DetachOutput, which clears the output's pointer to its graph.
  GraphState& graph = *output.graph;
  DetachOutput(output);
  std::erase_if(graph.outputs, [&](const auto& o) { return o.get() == &output; });
}

const std::string& GraphOutput::Name() const { return State().name; }
Ref<AnimationController> GraphOutput::Target() const { return State().target; }

void GraphOutput::SetSource(const GraphNode& source) {
  auto& output = State();
  // An empty handle or a destroyed node disconnects the output instead of throwing.
  if (!source.IsValid()) {
    output.source = nullptr;
    return;
  }
  if (source.State().graph != output.graph) throw ArgumentError("An output takes a node of its own graph.");
  output.source = source.state_.lock();
}

// --- AnimationGraph

AnimationGraph AnimationGraph::Create(World& world, std::string name) {
  auto state = world.Service<AnimationGraphs>().Add();
  state->name = std::move(name);
  return AnimationGraph(state);
}

bool AnimationGraph::IsValid() const noexcept { return raw_ && !state_.expired() && raw_->world; }

internal::GraphState& AnimationGraph::State() const {
  if (!IsValid()) ThrowDestroyed("graph");
  return *raw_;
}

bool operator==(const AnimationGraph& a, const AnimationGraph& b) noexcept {
  return !a.state_.owner_before(b.state_) && !b.state_.owner_before(a.state_);
}

void AnimationGraph::Destroy() {
  auto& graph = State();
  // Removing the graph drops the service's references; this one keeps the state alive for the
  // write to `world` below.
  const auto keep = state_.lock();
  graph.registry->Remove(graph);
  // Makes the handles invalid and tells a pass under way, whose snapshot may still hold this
  // graph, to skip it.
  graph.world = nullptr;
}

const std::string& AnimationGraph::Name() const { return State().name; }
bool AnimationGraph::IsManualUpdate() const { return State().manual; }
void AnimationGraph::SetManualUpdate(bool manual) {
  auto& graph = State();
  graph.manual = manual;
  graph.registry->Changed(graph);
}
void AnimationGraph::Play() {
  auto& graph = State();
  graph.playing = true;
  graph.registry->Changed(graph);
}
void AnimationGraph::Stop() {
  auto& graph = State();
  graph.playing = false;
  graph.registry->Changed(graph);
}
bool AnimationGraph::IsPlaying() const { return State().playing; }

// Works in either update mode and also while stopped. Zero seconds poses the outputs without
// moving clip times that are already in range.
void AnimationGraph::Evaluate(float seconds) {
  auto& graph = State();
  // The negated comparison also refuses NaN, which a plain `seconds < 0` would let through.
  if (!(seconds >= 0.0f) || !std::isfinite(seconds))
    throw ArgumentOutOfRangeError("A graph cannot be evaluated by negative or endless seconds.");
  EvaluateGraph(graph, seconds);
}

namespace {
std::shared_ptr<GraphNodeState> AddNode(GraphState& graph, GraphNodeState::Kind kind, std::size_t inputs) {
  auto node = std::make_shared<GraphNodeState>();
  node->kind = kind;
  node->graph = &graph;
  // The number of inputs is fixed from here on. Weights start at 0, so a newly connected input
  // adds nothing until SetInputWeight is called.
  node->inputs.resize(inputs);
  graph.nodes.push_back(node);
  return node;
}
}  // namespace

ClipNode AnimationGraph::CreateClipNode(std::shared_ptr<const AnimationClip> clip) {
  auto& graph = State();
  if (!clip) throw ArgumentNullError("A clip node needs a clip.");
  auto node = AddNode(graph, GraphNodeState::Kind::Clip, 0);
  node->clip = std::move(clip);
  return ClipNode(node);
}

MixerNode AnimationGraph::CreateMixer(std::size_t inputs) {
  return MixerNode(AddNode(State(), GraphNodeState::Kind::Mixer, inputs));
}

LayerMixerNode AnimationGraph::CreateLayerMixer(std::size_t inputs) {
  return LayerMixerNode(AddNode(State(), GraphNodeState::Kind::LayerMixer, inputs));
}

GraphOutput AnimationGraph::CreateOutput(std::string name, const Ref<AnimationController>& target,
                                         const GraphNode& source) {
  auto& graph = State();
  const auto controller = target.Get();  // a null or dead target is a defined error
  auto output = std::make_shared<GraphOutputState>();
  output->graph = &graph;
  output->name = std::move(name);
  output->target = target;
  output->target_weak = controller;
  output->target_raw = controller.get();
  // The entity is resolved once, here, and all binding paths are searched from it.
  const auto root = controller->EntityRef().Get();
  output->root_weak = root;
  output->root_raw = root.get();
  graph.outputs.push_back(output);
  // Paired with the DetachGraphOutput call in DetachOutput. While the count is above 0, the
  // controller's own states pose nothing.
  controller->AttachGraphOutput();
  GraphOutput handle(output);
  handle.SetSource(source);
  return handle;
}

std::size_t AnimationGraph::NodeCount() const { return State().nodes.size(); }
std::size_t AnimationGraph::OutputCount() const { return State().outputs.size(); }

}  // namespace engine
