/*
 * Plays a graph of animation states by running a clock through each state's clip. Advance takes
 * the transitions without an exit time, runs the clock to the step's end or the earliest exit,
 * fires the clip events passed on the way, and carries the time left into the next state; the pose
 * is written once, at the end. values_ matches the graph's parameters by index, so a new graph has
 * to go through StartOver. Event handlers run in the middle of a step and may change the state,
 * which the step notices through state_changes_.
 */
#include "engine/animation/AnimationController.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/World.h"
#include "engine/animation/AnimationSystem.h"
#include "engine/animation/ClipEvents.h"

namespace engine {

namespace {

// Chained transitions one step may take: enough for any sensible graph, and no hang on a loop of
// empty states.
constexpr int kMaxTransitionsPerStep = 16;
// Loops of a looping clip whose events one step fires at most; a longer step skips the older ones.
constexpr float kMaxLoopsPerStep = 64.0f;

}  // namespace

// --- set-up and parameters

AnimationController::~AnimationController() {
  if (pass_) pass_->Forget(*this);
}

void AnimationController::SetGraph(std::shared_ptr<const ControllerGraph> graph) {
  graph_ = std::move(graph);
  StartOver();
}

std::string AnimationController::Where() const { return EntityRef() ? QuoteForLog(GetEntity().Path()) : std::string("?"); }

// Gives -1 after one warning for a missing name, a parameter of the other kind or no graph, so a
// wrong call changes nothing and callers only test the index.
int AnimationController::ParameterOrWarn(std::string_view name, ParameterKind kind) const {
  const int index = graph_ ? graph_->FindParameter(name) : -1;
  if (index >= 0 && graph_->Parameters()[static_cast<std::size_t>(index)].kind == kind) return index;
  const char* what = kind == ParameterKind::Trigger ? "trigger" : "bool";
  Log::Warning("AnimationController on " + Where() + " has no " + what + " parameter " + QuoteForLog(name) + ".");
  return -1;
}

void AnimationController::RaiseTrigger(std::string_view name) {
  if (const int i = ParameterOrWarn(name, ParameterKind::Trigger); i >= 0) values_[static_cast<std::size_t>(i)] = true;
}

void AnimationController::LowerTrigger(std::string_view name) {
  if (const int i = ParameterOrWarn(name, ParameterKind::Trigger); i >= 0) values_[static_cast<std::size_t>(i)] = false;
}

bool AnimationController::IsTriggerRaised(std::string_view name) const {
  const int i = ParameterOrWarn(name, ParameterKind::Trigger);
  return i >= 0 && values_[static_cast<std::size_t>(i)];
}

void AnimationController::SetBool(std::string_view name, bool value) {
  if (const int i = ParameterOrWarn(name, ParameterKind::Bool); i >= 0) values_[static_cast<std::size_t>(i)] = value;
}

bool AnimationController::GetBool(std::string_view name) const {
  const int i = ParameterOrWarn(name, ParameterKind::Bool);
  return i >= 0 && values_[static_cast<std::size_t>(i)];
}

// --- states

const ControllerGraph::State* AnimationController::Current() const {
  if (!graph_ || state_ < 0) return nullptr;
  return &graph_->States()[static_cast<std::size_t>(state_)];
}

// Counts every entry, even into the state already playing, so that a step under way can tell that
// a handler restarted it. Marking the state fresh lets events at time 0 fire.
void AnimationController::Enter(int state) {
  state_ = state;
  state_time_ = 0.0f;
  state_fresh_ = true;
  ++state_changes_;
}

// Rebuilds values_ in the order of the graph's parameters, because conditions index it directly.
// Triggers start lowered whatever their default_value. Without a graph the state is -1 and Current
// gives null.
void AnimationController::StartOver() {
  values_.clear();
  if (graph_)
    for (const auto& parameter : graph_->Parameters())
      values_.push_back(parameter.kind == ParameterKind::Bool && parameter.default_value);
  Enter(graph_ ? graph_->DefaultState() : -1);
}

void AnimationController::Play(std::string_view state) {
  const int index = graph_ ? graph_->FindState(state) : -1;
  if (index < 0) {
    Log::Warning("AnimationController on " + Where() + " has no state " + QuoteForLog(state) + ".");
    return;
  }
  if (!ReceivesCallbacks()) {
    // The name is kept, not the index, and OnEnabled looks it up again, since the graph may be
    // replaced in between. A later call overwrites an earlier one.
    pending_play_ = std::string(state);
    return;
  }
  Enter(index);
}

AnimationController::StateInfo AnimationController::CurrentState() const {
  const auto* state = Current();
  if (!state) return {};
  const float length = state->clip ? state->clip->Length() : 0.0f;
  // The fraction keeps growing over loops: 5 seconds into a 2 second clip gives 2.5. A state
  // without a length reports 1.
  return {state->name, length > 0.0f ? state_time_ / length : 1.0f, length, state->clip && state->clip->IsLooping()};
}

bool AnimationController::IsInState(std::string_view state) const {
  const auto* current = Current();
  return current && current->name == state;
}

// --- stepping

void AnimationController::Evaluate(float seconds) {
  // Refuses NaN as well, and comes before the activity test, so a bad argument throws on an
  // inactive controller too.
  if (!(seconds >= 0.0f)) throw ArgumentOutOfRangeError("An animation cannot be evaluated by negative seconds.");
  if (!ReceivesCallbacks()) return;
  Advance(seconds);
}

bool AnimationController::ConditionsHold(const ControllerGraph::Transition& transition) const {
  for (const auto& condition : transition.conditions)
    if (values_[static_cast<std::size_t>(condition.parameter)] != condition.value) return false;
  return true;
}

// Lowers the triggers named in the conditions, so a raise is used up by the transition it causes;
// bools keep their value.
void AnimationController::Take(const ControllerGraph::Transition& transition) {
  for (const auto& condition : transition.conditions)
    if (graph_->Parameters()[static_cast<std::size_t>(condition.parameter)].kind == ParameterKind::Trigger)
      values_[static_cast<std::size_t>(condition.parameter)] = false;
  Enter(transition.to);
}

void AnimationController::TakeImmediateTransitions() {
  for (int taken = 0; taken < kMaxTransitionsPerStep; ++taken) {
    const ControllerGraph::Transition* next = nullptr;
    // Any-state transitions go before those of the current state, and within each group the first
    // in graph order wins.
    for (const int from : {ControllerGraph::kAnyState, state_}) {
      for (const auto& transition : graph_->Transitions()) {
        if (transition.from != from || transition.exit_time) continue;
        // Without this, a bool that stays true would enter the same state again on each pass and
        // keep its clock at 0.
        if (from == ControllerGraph::kAnyState && transition.to == state_) continue;
        if (!ConditionsHold(transition)) continue;
        next = &transition;
        break;
      }
      if (next) break;
    }
    if (!next) return;
    Take(*next);
  }
}

void AnimationController::Advance(float seconds) {
  if (!Current()) return;
  const auto keep_alive = shared_from_this();  // handlers may destroy this controller
  TakeImmediateTransitions();
  float remaining = seconds;
  for (int hops = 0;;) {
    // This reference points into the graph, which a handler may replace, so it must not be used
    // once FireEvents has returned false.
    const auto& state = *Current();
    const float length = state.clip ? state.clip->Length() : 0.0f;
    const bool loop = state.clip && state.clip->IsLooping() && length > 0.0f;

    // The earliest exit among the transitions out of this state that may fire.
    float exit_at = std::numeric_limits<float>::infinity();
    const ControllerGraph::Transition* exit = nullptr;
    for (const auto& transition : graph_->Transitions()) {
      if (transition.from != state_ || !transition.exit_time || !ConditionsHold(transition)) continue;
      const float fraction = *transition.exit_time;
      float at = fraction * length;
      // The exit point recurs in each loop. With a 2 second clip and exit time 0.5, a clock at 2.5
      // exits at 3, while one at 3.2 has missed that point and exits at 5.
      if (loop && fraction <= 1.0f) {
        at += std::floor(state_time_ / length) * length;
        if (at < state_time_) at += length;
      } else if (at < state_time_) {
        // An exit point already passed fires at once: if the condition only turns true at 1.6, an
        // exit at 1 is taken at 1.6.
        at = state_time_;
      }
      // The strict comparison leaves a tie to the transition listed first.
      if (at < exit_at) {
        exit_at = at;
        exit = &transition;
      }
    }

    const float reach = state_time_ + remaining * state.speed;
    const float until = std::fmin(reach, exit_at);
    // A handler ended this run, so the time left and the pose are dropped rather than applied to a
    // state they were not computed for.
    if (!FireEvents(state_time_, until)) return;
    state_time_ = until;
    // Turns unused clip time back into step time. At speed 2, a 1 second step from 0 reaches 2; an
    // exit at 1 leaves 0.5 seconds for the next state.
    remaining = state.speed > 0.0f ? (reach - until) / state.speed : 0.0f;
    if (!exit || exit_at > reach || ++hops > kMaxTransitionsPerStep) break;
    Take(*exit);
    TakeImmediateTransitions();
  }
  ApplyPose();
}

// Fires the events after `from` up to and including `to`, so that adjoining steps share no event.
// Returns false when the caller must stop.
bool AnimationController::FireEvents(float from, float to) {
  const auto* state = Current();
  // Only the first span after entering includes its start; otherwise an event at time 0 would
  // never fire.
  const bool include_from = state_fresh_;
  state_fresh_ = false;
  if (!state->clip || state->clip->Events().empty() || to < from) return true;
  const auto clip = state->clip;  // a handler may switch the graph
  const float length = clip->Length();
  const bool loop = clip->IsLooping() && length > 0.0f;
  const std::uint64_t changes = state_changes_;

  // Each loop of the clip covered by [from, to], oldest first; a non-looping clip has one loop.
  float first_loop = loop ? std::floor(from / length) : 0.0f;
  const float last_loop = loop ? std::floor(to / length) : 0.0f;
  // Keeps the newest 64 loops: a span from loop 0 to loop 100 starts at 37.
  first_loop = std::fmax(first_loop, last_loop - kMaxLoopsPerStep + 1.0f);
  for (float cycle = first_loop; cycle <= last_loop; cycle += 1.0f) {
    for (const auto& event : clip->Events()) {
      const float at = cycle * length + event.time;
      const bool inside = (at > from || (include_from && at == from)) && at <= to;
      if (!inside) continue;
      state_time_ = at;  // handlers see the state at the event's time
      if (!Fire(event, *clip)) return false;
      // Checked after each event, since the handler just run may have destroyed or disabled this
      // controller or changed its state.
      if (IsDestroyed() || !ReceivesCallbacks() || state_changes_ != changes) return false;
    }
  }
  return true;
}

bool AnimationController::Fire(const ClipEvent& event, const AnimationClip& clip) {
  const auto entity = EntityRef().Lock();
  if (!entity) return false;
  bool handled = false;
  // The receivers the entity holds as the event fires, each held: a handler that destroys a component
  // at once shifts the entity's list under a walk by position, which would step over the next one.
  // Every receiver present and still alive hears the event once; one a handler adds does not.
  std::vector<std::pair<std::shared_ptr<Component>, IClipEventReceiver*>> receivers;
  for (const auto& component : entity->Components())
    if (auto* receiver = dynamic_cast<IClipEventReceiver*>(component.get())) receivers.emplace_back(component, receiver);
  for (const auto& [component, receiver] : receivers) {
    if (component->IsDestroyed()) continue;
    try {
      // The call stands first so that an earlier receiver's success does not short-circuit it.
      handled = receiver->ReceiveClipEvent(event.handler) || handled;
    } catch (...) {
      // A handler that throws still exists, so the warning about a missing one must not follow.
      handled = true;
      internal::LogHookError(*component, event.handler, std::current_exception());
    }
  }
  if (!handled)
    Log::Warning("Clip event " + QuoteForLog(event.handler) + " of clip " + QuoteForLog(clip.Name()) + " has no handler on " +
                 QuoteForLog(entity->Path()) + ".");
  return true;
}

void AnimationController::ApplyPose() {
  const auto* state = Current();
  // While graph_outputs_ is above zero, the clock and events still run but no pose is written
  // here.
  if (graph_outputs_ > 0 || !state || !state->clip || state->clip->Curves().empty()) return;
  const float length = state->clip->Length();
  // A looping clip wraps, so 5 seconds into a 2 second clip samples 1; another clip holds its last
  // pose.
  const float time =
      state->clip->IsLooping() && length > 0.0f ? std::fmod(state_time_, length) : std::fmin(state_time_, length);
  state->clip->Sample(GetEntity(), time);
}

// --- lifecycle

void AnimationController::OnEnabled() {
  StartOver();
  if (pending_play_) {
    const std::string state = std::move(*pending_play_);
    // Cleared before Play, which may store a new request.
    pending_play_.reset();
    Play(state);
  }
  GetWorld().Service<AnimationSystem>().Register(*this);
}

void AnimationController::OnDisabled() {
  if (pass_) pass_->Unregister(*this);
}

// The copy shares the graph and takes manual_update_, but not the current state, parameter values
// or pending Play.
std::shared_ptr<Component> AnimationController::OnClone() const {
  auto copy = std::make_shared<AnimationController>(graph_);
  copy->manual_update_ = manual_update_;
  return copy;
}

}  // namespace engine
