#pragma once
// What an animation controller plays: named states (each a clip at a speed), trigger and bool
// parameters, and the transitions between states. A graph is shared by every controller that uses
// it; each controller keeps its own state and parameter values.
//
// A transition fires when all its conditions hold (a trigger is set; a bool has the given value):
// at once when it has no exit time, or when its state reaches the exit time (a fraction of the
// clip's length; for a looping clip an exit time up to 1 comes round in every loop). Taking a
// transition consumes the triggers it tested. Transitions from any state are tried first and never
// lead from a state to itself.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation/AnimationClip.h"

namespace engine {

enum class ParameterKind { Trigger, Bool };

class ControllerGraph {
 public:
  static constexpr int kAnyState = -1;

  struct Parameter {
    std::string name;
    ParameterKind kind = ParameterKind::Bool;
    bool default_value = false;
  };
  struct State {
    std::string name;
    std::shared_ptr<const AnimationClip> clip;  // none: an empty state of length 0
    float speed = 1.0f;
  };
  // One condition of a transition: a trigger that is set, or a bool that equals `value`.
  struct When {
    std::string parameter;
    bool value = true;
  };
  struct Condition {
    int parameter = 0;
    bool value = true;
  };
  struct Transition {
    int from = kAnyState;
    int to = 0;
    std::vector<Condition> conditions;
    std::optional<float> exit_time;
  };

  // Names are unique among parameters and among states, or an argument error.
  void AddTrigger(std::string name);
  void AddBool(std::string name, bool default_value = false);
  // Returns the state's index. The first state added is the default one. A negative speed is an
  // argument out-of-range error.
  int AddState(std::string name, std::shared_ptr<const AnimationClip> clip = nullptr, float speed = 1.0f);
  void SetDefaultState(std::string_view name);

  // Unknown names, a trigger tested for false, a negative exit time, or a transition that has neither
  // conditions nor an exit time (it would fire every frame) are argument errors.
  void AddTransition(std::string_view from, std::string_view to, std::vector<When> conditions,
                     std::optional<float> exit_time = std::nullopt);
  void AddTransitionFromAnyState(std::string_view to, std::vector<When> conditions);

  [[nodiscard]] const std::vector<Parameter>& Parameters() const noexcept { return parameters_; }
  [[nodiscard]] const std::vector<State>& States() const noexcept { return states_; }
  [[nodiscard]] const std::vector<Transition>& Transitions() const noexcept { return transitions_; }
  [[nodiscard]] int DefaultState() const noexcept { return default_state_; }
  // -1 when there is none by that name.
  [[nodiscard]] int FindState(std::string_view name) const noexcept;
  [[nodiscard]] int FindParameter(std::string_view name) const noexcept;

 private:
  void AddParameter(std::string name, ParameterKind kind, bool default_value);
  [[nodiscard]] int StateOrThrow(std::string_view name) const;
  [[nodiscard]] std::vector<Condition> Resolve(const std::vector<When>& conditions) const;

  std::vector<Parameter> parameters_;
  std::vector<State> states_;
  std::vector<Transition> transitions_;
  int default_state_ = -1;
};

}  // namespace engine
