#pragma once
// Plays a controller graph on its entity: one current state, whose clip poses the entity and calls
// event handlers on the entity's components (IClipEventReceiver) by name.
//
// The world's animation pass advances every active controller by the frame's scaled step, so a time
// scale of 0 freezes them; a controller set to manual update is advanced only by Evaluate. An
// inactive or disabled controller does not advance, and when it becomes active again it starts over:
// the default state from its start, every parameter at its default.
//
// Events: stepping from time a to time b fires each event whose time lies in (a, b], in time order,
// once each, also when one step jumps over several of them (and every loop that a step covers);
// the events at time 0 fire with the first step in a state. When a state reaches the exit time of a
// transition, the rest of the step continues in the next state. A handler that changes the state,
// or disables or destroys the controller, ends the step where it is. Each receiver the entity holds
// when an event fires hears it once unless a handler destroys it first; one a handler adds hears
// the events after that one.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/animation/ControllerGraph.h"

namespace engine {

class AnimationSystem;

class AnimationController : public Component {
 public:
  struct StateInfo {
    std::string_view name;       // empty when there is no state
    float normalized_time = 0;   // time in the state over its clip's length; 1 for an empty clip
    float length = 0;            // the clip's length in seconds
    bool loop = false;
  };

  AnimationController() = default;
  explicit AnimationController(std::shared_ptr<const ControllerGraph> graph) : graph_(std::move(graph)) { StartOver(); }
  ~AnimationController() override;

  [[nodiscard]] const std::shared_ptr<const ControllerGraph>& Graph() const noexcept { return graph_; }
  // Starts over with the new graph.
  void SetGraph(std::shared_ptr<const ControllerGraph> graph);

  // Parameters by name. A name the graph lacks, or of the other kind, is logged as a warning and
  // changes nothing.
  void RaiseTrigger(std::string_view name);
  void LowerTrigger(std::string_view name);
  [[nodiscard]] bool IsTriggerRaised(std::string_view name) const;
  void SetBool(std::string_view name, bool value);
  [[nodiscard]] bool GetBool(std::string_view name) const;

  // Jumps to a state from its start (a state the graph lacks: a warning). Asked while inactive, the
  // jump happens when the controller becomes active again, after it has started over.
  void Play(std::string_view state);
  [[nodiscard]] StateInfo CurrentState() const;
  [[nodiscard]] bool IsInState(std::string_view state) const;

  [[nodiscard]] bool ManualUpdate() const noexcept { return manual_update_; }
  void SetManualUpdate(bool manual) noexcept { manual_update_ = manual; }
  // Advances by `seconds` now, whatever the update mode; nothing while inactive. Negative seconds
  // are an argument out-of-range error.
  void Evaluate(float seconds);

  // While an animation graph's output targets this controller, its states pose nothing (the graph
  // poses the entity); they still advance and fire their events.
  [[nodiscard]] bool IsPosedByGraph() const noexcept { return graph_outputs_ > 0; }
  void AttachGraphOutput() noexcept { ++graph_outputs_; }
  void DetachGraphOutput() noexcept {
    if (graph_outputs_ > 0) --graph_outputs_;
  }

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  friend class AnimationSystem;

  void StartOver();
  void Enter(int state);
  void Advance(float seconds);
  void TakeImmediateTransitions();
  [[nodiscard]] bool ConditionsHold(const ControllerGraph::Transition& transition) const;
  void Take(const ControllerGraph::Transition& transition);
  // Fires the events from state time `from` to `to`; false when a handler ended the step.
  bool FireEvents(float from, float to);
  bool Fire(const ClipEvent& event, const AnimationClip& clip);
  void ApplyPose();
  [[nodiscard]] int ParameterOrWarn(std::string_view name, ParameterKind kind) const;
  // The entity's path quoted for a log line ("?" once it has none).
  [[nodiscard]] std::string Where() const;
  [[nodiscard]] const ControllerGraph::State* Current() const;

  std::shared_ptr<const ControllerGraph> graph_;
  bool manual_update_ = false;

  std::vector<bool> values_;  // per parameter: a bool's value, or whether a trigger is set
  int state_ = -1;
  float state_time_ = 0.0f;   // seconds of clip time since the state was entered (not wrapped)
  bool state_fresh_ = true;   // the events at time 0 have not fired yet
  std::uint64_t state_changes_ = 0;
  std::optional<std::string> pending_play_;
  int graph_outputs_ = 0;

  // Its place in the animation pass: the slot it holds while a member, and the pass whose slots may
  // name it (also for the rest of a pass it left), which it tells when it goes first.
  static constexpr std::size_t kNoSlot = std::numeric_limits<std::size_t>::max();
  std::size_t pass_slot_ = kNoSlot;
  AnimationSystem* pass_ = nullptr;
};

}  // namespace engine
