/*
 * Builds the tables of parameters, states and transitions that controllers play from, checking
 * each entry as it is added. Names are turned into indices when a transition is added, so the
 * states and parameters it names must already be there. Entries are only ever appended, so an
 * index once handed out keeps its meaning.
 */
#include "engine/animation/ControllerGraph.h"

#include <cmath>

#include "engine/Errors.h"

namespace engine {

void ControllerGraph::AddParameter(std::string name, ParameterKind kind, bool default_value) {
  if (FindParameter(name) >= 0) throw ArgumentError("The graph already has a parameter '" + name + "'.");
  parameters_.push_back({std::move(name), kind, default_value});
}

// The default is fixed at false, so unlike a bool, a trigger cannot be added already set.
void ControllerGraph::AddTrigger(std::string name) { AddParameter(std::move(name), ParameterKind::Trigger, false); }

void ControllerGraph::AddBool(std::string name, bool default_value) {
  AddParameter(std::move(name), ParameterKind::Bool, default_value);
}

int ControllerGraph::AddState(std::string name, std::shared_ptr<const AnimationClip> clip, float speed) {
  if (FindState(name) >= 0) throw ArgumentError("The graph already has a state '" + name + "'.");
  // The negated comparison also refuses NaN, for which every comparison is false; infinity needs
  // the second test. Zero passes.
  if (!(speed >= 0.0f) || !std::isfinite(speed))
    throw ArgumentOutOfRangeError("State '" + name + "' needs a speed of zero or more.");
  states_.push_back({std::move(name), std::move(clip), speed});
  // Only the first state finds -1 here; later ones leave the default alone, including one chosen
  // by SetDefaultState.
  if (default_state_ < 0) default_state_ = 0;
  return static_cast<int>(states_.size()) - 1;
}

void ControllerGraph::SetDefaultState(std::string_view name) { default_state_ = StateOrThrow(name); }

void ControllerGraph::AddTransition(std::string_view from, std::string_view to, std::vector<When> conditions,
                                    std::optional<float> exit_time) {
  if (!exit_time && conditions.empty())
    throw ArgumentError("A transition needs a condition or an exit time, or it would fire every frame.");
  if (exit_time && !(*exit_time >= 0.0f && std::isfinite(*exit_time)))
    throw ArgumentOutOfRangeError("A transition's exit time must be zero or more.");
  // The whole entry is built before it is appended, so an unknown name throws with the transitions
  // unchanged.
  transitions_.push_back({StateOrThrow(from), StateOrThrow(to), Resolve(conditions), exit_time});
}

void ControllerGraph::AddTransitionFromAnyState(std::string_view to, std::vector<When> conditions) {
  if (conditions.empty()) throw ArgumentError("A transition from any state needs a condition.");
  transitions_.push_back({kAnyState, StateOrThrow(to), Resolve(conditions), std::nullopt});
}

int ControllerGraph::FindState(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < states_.size(); ++i)
    if (states_[i].name == name) return static_cast<int>(i);
  return -1;
}

int ControllerGraph::FindParameter(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].name == name) return static_cast<int>(i);
  return -1;
}

int ControllerGraph::StateOrThrow(std::string_view name) const {
  const int index = FindState(name);
  if (index < 0) throw ArgumentError("The graph has no state '" + std::string(name) + "'.");
  return index;
}

// Keeps the order of the conditions and swaps each name for its index: with parameters Jump and
// Grounded, {"Grounded", false} becomes {1, false}. An empty list gives an empty result, which is
// how a transition with only an exit time is stored.
std::vector<ControllerGraph::Condition> ControllerGraph::Resolve(const std::vector<When>& conditions) const {
  std::vector<Condition> resolved;
  for (const When& when : conditions) {
    const int index = FindParameter(when.parameter);
    if (index < 0) throw ArgumentError("The graph has no parameter '" + when.parameter + "'.");
    if (parameters_[static_cast<std::size_t>(index)].kind == ParameterKind::Trigger && !when.value)
      throw ArgumentError("Trigger '" + when.parameter + "' can only be tested for being set.");
    resolved.push_back({index, when.value});
  }
  return resolved;
}

}  // namespace engine
