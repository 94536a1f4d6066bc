/*
 * Builds small flows in memory and runs them through a real controller, keeping a record of the
 * states entered and left. FlowBuilder returns the index of each state or parameter it appends,
 * and those indexes are what Transit and the condition helpers take. The finished flow is passed
 * to the fixture's controller with SetFlow, after which Frame advances the world and then updates
 * the controller. The controller's listeners write to a journal that Take hands over and empties.
 */
#pragma once
// Flows built in code, and a fixture with a controller whose listeners journal every state change
// and a world whose frames give the controller its time.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/World.h"
#include "presentation/fsm/FsmController.h"
#include "presentation/fsm/FsmParameterPack.h"
#include "presentation/fsm/FsmStateAsset.h"

namespace vemlo::testing {

using Type = FsmFlow::E_PARAMETER_TYPE;
using Op = FsmFlow::E_EVALUETE_TYPE;
using StateType = FsmFlow::E_STATE_TYPE;

// A flow under construction: states, parameters and transitions by index.
class FlowBuilder {
 public:
  explicit FlowBuilder(std::string name, std::string tag = {}) : flow_(std::make_shared<FsmFlow>()) {
    flow_->SetName(std::move(name));
    flow_->SetTag(std::move(tag));
  }

  int State(std::string name, StateType type = StateType::NORMAL) {
    FsmFlow::State state;
    state.m_Name = std::move(name);
    state.m_Type = type;
    flow_->m_StateAssets.push_back(std::make_shared<FsmStateAsset>(std::move(state)));
    // The index is the position just filled, so the first state is 0. Indexes given out stay right
    // because the builder appends and does not remove.
    return static_cast<int>(flow_->m_StateAssets.size()) - 1;
  }
  int Parameter(std::string name, Type type) {
    auto parameter = std::make_shared<FsmFlow::Parameter>();
    parameter->m_Name = std::move(name);
    parameter->m_Type = type;
    flow_->m_Parameters.push_back(std::move(parameter));
    return static_cast<int>(flow_->m_Parameters.size()) - 1;
  }
  // A negative index turns into a huge unsigned one, so at() throws. The reference survives later
  // additions because the list holds pointers to the parameters.
  FsmFlow::Parameter& ParameterAt(int index) { return *flow_->m_Parameters.at(static_cast<std::size_t>(index)); }
  // The returned reference points into the state's transition list, so another Transit from the
  // same state may invalidate it. An unknown `from` throws, but `to` is stored unchecked.
  FsmFlow::Transition& Transit(int from, int to, std::vector<FsmFlow::Condition> conditions = {},
                               bool immediate = false) {
    auto& transitions = flow_->m_StateAssets.at(static_cast<std::size_t>(from))->GetTransitions();
    transitions.push_back(FsmFlow::Transition{to, immediate, std::move(conditions)});
    return transitions.back();
  }
  void Pack(std::shared_ptr<FsmParameterPack> pack) { flow_->m_GlobalParameterPacks.push_back(std::move(pack)); }

  // Hands out the shared flow itself, so edits made through the builder afterwards still reach it.
  [[nodiscard]] const std::shared_ptr<FsmFlow>& Flow() const noexcept { return flow_; }

 private:
  std::shared_ptr<FsmFlow> flow_;
};

// Conditions on a local parameter (by index) or a global one (by name).
inline FsmFlow::Condition IsTrue(int parameter, bool value = true) {
  FsmFlow::Condition c;
  c.m_ParameterId = parameter;
  c.m_BoolValue = value;
  return c;
}
inline FsmFlow::Condition IntIs(int parameter, Op op, int value) {
  FsmFlow::Condition c;
  c.m_ParameterId = parameter;
  c.m_Evaluate = op;
  c.m_IntValue = value;
  return c;
}
inline FsmFlow::Condition FloatIs(int parameter, Op op, float value) {
  FsmFlow::Condition c;
  c.m_ParameterId = parameter;
  c.m_Evaluate = op;
  c.m_FloatValue = value;
  return c;
}
inline FsmFlow::Condition GlobalIs(std::string name, bool value = true) {
  FsmFlow::Condition c;
  c.m_ParameterId = FsmFlow::INVALID_INDEX;
  c.m_GlobalParameterName = std::move(name);
  c.m_BoolValue = value;
  return c;
}

// Entries are appended without a check for equal names, which lets a test prepare a pack with
// duplicates.
inline std::shared_ptr<FsmParameterPack> MakePack(std::vector<std::pair<std::string, Type>> parameters) {
  auto pack = std::make_shared<FsmParameterPack>();
  for (auto& [name, type] : parameters) {
    auto p = std::make_shared<FsmFlow::Parameter>();
    p->m_Name = name;
    p->m_Type = type;
    pack->m_Parameters.push_back(std::move(p));
  }
  return pack;
}

class FsmTest : public ::testing::Test {
 protected:
  // `log` is the first member, so capturing starts before the world and the controller are built.
  FsmTest() : log(engine::Log::Capture()) {
    fsm.AddListenerOnEnterState([this](FsmController& c) { journal.push_back("enter " + StateName(c)); });
    fsm.AddListenerOnLeaveState([this](FsmController& c) { journal.push_back("leave " + StateName(c)); });
  }
  ~FsmTest() override { engine::Log::Reset(); }

  static std::string StateName(const FsmController& c) {
    const auto info = c.GetCurrentStateInfo();
    // A flow without a tag gives a name such as ":A", and a state without a name shows as "?".
    return c.GetCurrentFlowTag() + ":" + info.m_Name.value_or("?");
  }
  // One frame of `dt` seconds, then the controller's frame call.
  void Frame(float dt = 0.25f) {
    // The world steps first so that the controller sees this frame's time. The default of 0.25 is
    // exact in binary, so two frames add up to exactly 0.5.
    world.Step(dt);
    fsm.CallUpdate();
  }
  [[nodiscard]] std::string Current() const { return StateName(fsm); }
  std::vector<std::string> Take() {
    auto lines = std::move(journal);
    // A moved-from vector has no guaranteed content, so it is cleared before the next lines are
    // recorded.
    journal.clear();
    return lines;
  }

  std::shared_ptr<engine::CapturingLogSink> log;
  engine::World world;
  FsmController fsm;
  std::vector<std::string> journal;
};

}  // namespace vemlo::testing
