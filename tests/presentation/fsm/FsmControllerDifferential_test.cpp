// The controller against a plain machine that follows the documented rules with nothing cached:
// parameter copies by flow and index, globals by name, every list found again when it is needed.
// Random flows (NORMAL, ANY, GHOST and EXTERNAL states, immediate transitions, references into
// other flows, globals from shared packs) run random calls (frames at time scales 1 and 0,
// setters of every kind by id and by flow, state and flow requests at several priorities); after
// each call both must be in the same flow and state, have journaled the same enters and leaves,
// and answer every parameter query alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "presentation/fsm/FsmTestSupport.h"

namespace vemlo::testing {
namespace {

// Taken from the controller itself, so both machines cut a cycle after the same number of shifts
// and a changed limit needs no edit here.
constexpr int kMaxImmediateShifts = FsmController::kMaxImmediateShiftsPerCall;

// --- the plain machine

class PlainMachine {
 public:
  // A live copy of one parameter. The payload fields sit side by side and type decides which one
  // conditions and setters use; a reference other than INVALID_INDEX redirects to the parameter of
  // the same name in that flow.
  struct Value {
    Type type = Type::INT;
    bool b = false;
    int i = 0;
    float f = 0.0f;
    int reference = FsmFlow::INVALID_INDEX;
  };

  // Values are copied out of the flow objects, which the controller is given too, so writes made
  // here cannot reach it. For globals the first pack to name one wins, by flow and then by pack:
  // if flow 0 brings g = 1 and flow 1 brings g = 2, every flow sees 1.
  explicit PlainMachine(std::vector<std::shared_ptr<FsmFlow>> flows) : flows_(std::move(flows)) {
    for (const auto& flow : flows_) {
      auto& values = locals_.emplace_back();
      for (const auto& p : flow->m_Parameters) values.push_back(Copy(*p));
      for (const auto& pack : flow->m_GlobalParameterPacks)
        for (const auto& p : pack->m_Parameters)
          if (!globals_.contains(p->m_Name)) {
            globals_.emplace(p->m_Name, Copy(*p));
            globalOrder_.push_back(p->m_Name);
          }
    }
    // The machine starts in flow 0, so the flag has to describe that flow; ShiftFlow renews it for
    // later ones.
    immediate_ = HasImmediate(0);
  }

  std::vector<std::string> journal;

  // Conditions are tested before the timers move. With steps of 0.25 and a timer starting at 0,
  // the condition "greater than 0.25" sees 0, then 0.25, then 0.5, and so passes in the third
  // frame. A request that is already pending skips the selection altogether.
  void CallUpdate(float scaled, float unscaled) {
    const Call call(*this);
    // The start state is entered while started_ is still false, which makes Immediate return at
    // once. Its immediate transitions are first considered by the Select below, together with the
    // ordinary ones.
    if (!started_) {
      Enter();
      started_ = true;
    }
    journal.push_back("update");
    if (!Pending()) Select(false);
    // Asked a second time because Select can file a request of its own, through SetNext, when it
    // picks an EXTERNAL state.
    if (Pending()) {
      // Leave has to precede the shift, since the journal text is built from flow_ and state_.
      // Triggers does too, since it clears those visible from the current flow, which must still
      // be the one being left.
      Leave();
      Triggers();
      if (requestFlow_ != -1)
        ShiftFlow(requestFlow_, requestState_);
      else
        ShiftState(requestState_);
      Enter();
    } else if (next_ != state_) {
      Leave();
      Triggers();
      ShiftState(next_);
      Enter();
    } else {
      // Timers advance only in a frame without an ordinary shift. A transition from a state to
      // itself also ends here, because next_ then equals state_: nothing is left or entered and
      // the timers run on.
      for (Value* v : Listed(Type::TIME)) v->f += scaled;
      for (Value* v : Listed(Type::TIME_UNSCALE)) v->f += unscaled;
      Triggers();
    }
  }

  // The immediate transitions run even when no parameter was found or its kind did not fit.
  // Through Accepts, a bool can raise a TRIGGER and a float can overwrite a timer.
  template <class T>
  void Set(const std::string& name, T value, int flowId) {
    const Call call(*this);
    if (Value* v = Find(flowId, name, KindOf<T>())) {
      if constexpr (std::is_same_v<T, bool>) v->b = value;
      if constexpr (std::is_same_v<T, int>) v->i = value;
      if constexpr (std::is_same_v<T, float>) v->f = value;
    }
    Immediate();
  }
  // The value a getter of that kind answers, or none.
  [[nodiscard]] const Value* Get(const std::string& name, int flowId, Type kind) { return Find(flowId, name, kind); }

  // Requests are only recorded; the shift waits for the next CallUpdate. That is why they need no
  // Call guard.
  bool RequestState(const std::string& name, int priority) { return Request(flow_, name, priority, false); }
  bool RequestFlow(int flowIndex, const std::string& name, int priority) { return Request(flowIndex, name, priority, true); }
  bool RequestFlow(const std::string& tag, const std::string& name, int priority) {
    const int flowId = FlowOfTag(tag);
    return flowId != -1 && RequestFlow(flowId, name, priority);
  }

  [[nodiscard]] int FlowId() const { return flow_; }
  [[nodiscard]] int StateId() const { return state_; }
  [[nodiscard]] int NextId() const { return next_; }
  [[nodiscard]] int LastId() const { return last_; }
  // Must produce the same text as StateName in the controller's listeners, as the two journals are
  // compared entry by entry.
  [[nodiscard]] std::string Where() const { return flows_[static_cast<std::size_t>(flow_)]->m_Tag + ":" + StateOf(flow_, state_).GetName(); }

 private:
  // A public call: immediate shifts are counted per outermost call.
  struct Call {
    explicit Call(PlainMachine& m) : machine(m) {}
    // Resetting in the destructor covers each way out of the call, so the next one starts with the
    // full allowance and may carry on with a cycle that was cut short.
    ~Call() { machine.shiftsInCall_ = 0; }
    PlainMachine& machine;
  };

  static Value Copy(const FsmFlow::Parameter& p) { return {p.m_Type, p.m_BoolValue, p.m_IntValue, p.m_FloatValue, p.m_ReferenceIndex}; }
  template <class T>
  static Type KindOf() {
    if constexpr (std::is_same_v<T, bool>) return Type::BOOL;
    if constexpr (std::is_same_v<T, int>) return Type::INT;
    return Type::FLOAT;
  }
  // Getters and setters share this table. It is wider than equality in one direction only: a
  // TRIGGER answers as a bool and both timer kinds answer as floats, while INT matches nothing but
  // INT.
  static bool Accepts(Type requested, Type actual) {
    if (requested == Type::BOOL) return actual == Type::BOOL || actual == Type::TRIGGER;
    if (requested == Type::FLOAT) return actual == Type::FLOAT || actual == Type::TIME || actual == Type::TIME_UNSCALE;
    return actual == requested;
  }

  [[nodiscard]] const FsmStateAsset& StateOf(int flow, int state) const {
    return *flows_.at(static_cast<std::size_t>(flow))->m_StateAssets.at(static_cast<std::size_t>(state));
  }
  [[nodiscard]] bool HasImmediate(int flow) const {
    for (const auto& s : flows_[static_cast<std::size_t>(flow)]->m_StateAssets)
      for (const auto& t : s->GetTransitions())
        if (t.m_IsImmediate) return true;
    return false;
  }
  [[nodiscard]] int FlowOfTag(const std::string& tag) const {
    for (std::size_t f = 0; f < flows_.size(); ++f)
      if (flows_[f]->m_Tag == tag) return static_cast<int>(f);
    return -1;
  }
  [[nodiscard]] int StateOfName(int flow, const std::string& name) const {
    const auto& states = flows_[static_cast<std::size_t>(flow)]->m_StateAssets;
    for (std::size_t s = 0; s < states.size(); ++s)
      if (states[s]->GetName() == name) return static_cast<int>(s);
    return -1;
  }

  // A flow's parameter of that name, else the global of that name.
  Value* ByName(int flow, const std::string& name) {
    // This check also handles references that point past the list: with two flows, reference 2
    // finds nothing, not even a global of that name.
    if (flow < 0 || static_cast<std::size_t>(flow) >= flows_.size()) return nullptr;
    const auto& parameters = flows_[static_cast<std::size_t>(flow)]->m_Parameters;
    // Names may repeat within a flow and the first one wins; a later one without a reference can
    // still be read by a condition, which goes by index.
    for (std::size_t i = 0; i < parameters.size(); ++i)
      if (parameters[i]->m_Name == name) return &locals_[static_cast<std::size_t>(flow)][i];
    const auto global = globals_.find(name);
    return global == globals_.end() ? nullptr : &global->second;
  }
  // One hop through a reference.
  Value* Resolve(Value* v, const std::string& name) {
    // The reference of the value found is not followed in turn, so two flows that refer to each
    // other cannot loop.
    if (!v || v->reference == FsmFlow::INVALID_INDEX) return v;
    return ByName(v->reference, name);
  }
  Value* Find(int flowId, const std::string& name, Type kind) {
    if (flowId < -1 || flowId >= static_cast<int>(flows_.size())) return nullptr;
    // A global found here is resolved through its own reference as well, whereas Listed and Holds
    // take a global's value as it stands.
    Value* v = Resolve(ByName(flowId == -1 ? flow_ : flowId, name), name);
    return v && Accepts(kind, v->type) ? v : nullptr;
  }
  // The current flow's parameters of a kind after resolution, then the globals of that kind.
  std::vector<Value*> Listed(Type type) {
    // A value can be listed twice, and must be. If a local refers to a flow that lacks its name,
    // it resolves to the global, which the second loop adds again; a TIME global then gains 0.5 in
    // a frame of 0.25.
    std::vector<Value*> list;
    const auto& parameters = flows_[static_cast<std::size_t>(flow_)]->m_Parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      Value* v = Resolve(&locals_[static_cast<std::size_t>(flow_)][i], parameters[i]->m_Name);
      if (v && v->type == type) list.push_back(v);
    }
    for (const auto& name : globalOrder_)
      if (globals_.at(name).type == type) list.push_back(&globals_.at(name));
    return list;
  }

  // Globals are looked up by name and locals by index, the latter through at() so that a bad index
  // throws instead of reading past the list.
  bool Holds(const FsmFlow::Condition& c) {
    Value* v = nullptr;
    if (c.IsGlobal()) {
      const auto global = globals_.find(c.m_GlobalParameterName);
      v = global == globals_.end() ? nullptr : &global->second;
    } else {
      const auto id = static_cast<std::size_t>(c.m_ParameterId);
      v = Resolve(&locals_[static_cast<std::size_t>(flow_)].at(id), flows_[static_cast<std::size_t>(flow_)]->m_Parameters[id]->m_Name);
    }
    // A missing global or a reference that leads nowhere fails the condition whatever the
    // operator, NOT included.
    if (!v) return false;
    const auto ordered = [&](auto p, auto q) {
      switch (c.m_Evaluate) {
        case Op::EQUAL: return p == q;
        case Op::NOT: return p != q;
        case Op::LESS: return p < q;
        case Op::LESS_EQUAL: return p <= q;
        case Op::GREATER: return p > q;
        case Op::GREATER_EQUAL: return p >= q;
      }
      // Reached only by an operator outside the enumeration, such as the 6 that RandomFlows draws
      // now and then.
      return true;
    };
    switch (v->type) {
      case Type::INT: return ordered(v->i, c.m_IntValue);
      case Type::FLOAT:
      case Type::TIME:
      case Type::TIME_UNSCALE: return ordered(v->f, c.m_FloatValue);
      case Type::BOOL:
      case Type::TRIGGER:
        if (c.m_Evaluate == Op::EQUAL) return v->b == c.m_BoolValue;
        if (c.m_Evaluate == Op::NOT) return v->b != c.m_BoolValue;
        // An ordering operator such as LESS says nothing about a bool and counts as fulfilled.
        return true;
      case Type::CALLBACK: return false;
    }
    return true;
  }

  // Turns the chosen transition into next_ and, for an EXTERNAL target, possibly a request. If
  // that request is refused or the name has no slash, next_ still points at the EXTERNAL state and
  // the machine moves into it.
  void SetNext(const FsmFlow::Transition& t) {
    next_ = t.m_ToStateId;
    const FsmStateAsset& target = StateOf(flow_, next_);
    // Exactly one hop. The checks below still look at the ghost, not at the state behind it, so a
    // ghost that leads to an EXTERNAL or another GHOST state makes the machine enter that state
    // itself.
    if (target.GetType() == StateType::GHOST) next_ = target.GetTransitions().at(0).m_ToStateId;
    if (target.GetType() == StateType::EXTERNAL) {
      const std::string& name = target.GetName();
      const auto slash = name.find('/');
      if (slash == std::string::npos) return;
      const std::string rest = name.substr(slash + 1);
      // For "f1/B/A" the tag is "f1", rest is "B/A" and the state asked for is "B". Nothing is
      // pending when a selection runs, so priority 1 cannot be refused for being too low.
      RequestFlow(name.substr(0, slash), rest.substr(0, rest.find('/')), 1);
    }
  }
  bool SelectIn(int stateId, bool immediateOnly) {
    for (const auto& t : StateOf(flow_, stateId).GetTransitions()) {
      if (immediateOnly && !t.m_IsImmediate) continue;
      // Starts true, so a transition without conditions always fits. The first fitting one in list
      // order is taken.
      bool all = true;
      for (const auto& c : t.m_Conditions) all = all && Holds(c);
      if (!all) continue;
      SetNext(t);
      return true;
    }
    return false;
  }
  // The current state's own transitions come before those of ANY states, which are tried in the
  // order of the flow's list.
  bool Select(bool immediateOnly) {
    if (SelectIn(state_, immediateOnly)) return true;
    const auto& states = flows_[static_cast<std::size_t>(flow_)]->m_StateAssets;
    for (std::size_t s = 0; s < states.size(); ++s)
      if (states[s]->GetType() == StateType::ANY && SelectIn(static_cast<int>(s), immediateOnly)) return true;
    return false;
  }

  [[nodiscard]] bool Pending() const { return requestFlow_ != -1 || requestState_ != -1; }
  bool Request(int flowIndex, const std::string& name, int priority, bool intoFlow) {
    // An equal priority replaces the pending request and a lower one is refused: with 1 pending,
    // another 1 takes over and 0 does not. The empty request holds INT32_MIN, so any priority can
    // fill it.
    if (flowIndex < 0 || static_cast<std::size_t>(flowIndex) >= flows_.size() || priority < requestPriority_) return false;
    const int id = StateOfName(flowIndex, name);
    // Only NORMAL states can be requested. ANY, GHOST and EXTERNAL states are refused, and a
    // refusal leaves an earlier request in place.
    if (id == -1 || StateOf(flowIndex, id).GetType() != StateType::NORMAL) return false;
    requestFlow_ = intoFlow ? flowIndex : -1;
    requestState_ = id;
    requestPriority_ = priority;
    return true;
  }
  void ClearRequest() {
    requestFlow_ = requestState_ = -1;
    requestPriority_ = INT32_MIN;
  }

  void Triggers() {
    for (Value* v : Listed(Type::TRIGGER)) v->b = false;
  }
  // The target is passed by value, which matters because callers hand over requestState_ or next_,
  // and both are overwritten here.
  void ShiftState(int next) {
    for (Value* v : Listed(Type::TIME)) v->f = 0.0f;
    for (Value* v : Listed(Type::TIME_UNSCALE)) v->f = 0.0f;
    last_ = state_;
    state_ = next_ = next;
    entered_ = left_ = false;
    ClearRequest();
  }
  void ShiftFlow(int flow, int state) {
    // Runs before flow_ changes, so the timers set to zero are those listed for the flow being
    // left. Local timers of the new flow keep their values unless the old flow refers to them.
    ShiftState(state);
    flow_ = flow;
    immediate_ = HasImmediate(flow);
  }
  // The flag keeps one stay in a state to a single journal entry, and ShiftState clears it.
  // Immediate follows the entry and may already move on, so Enter and Immediate call each other
  // until nothing fits or the limit is reached.
  void Enter() {
    if (entered_) return;
    entered_ = true;
    journal.push_back("enter " + Where());
    Immediate();
  }
  void Leave() {
    if (left_) return;
    left_ = true;
    journal.push_back("leave " + Where());
  }
  void Immediate() {
    // With immediate_ false, Select(true) could find nothing, so returning early changes no
    // result. A pending request blocks immediate shifts until a frame has carried it out.
    if (!immediate_ || !started_ || Pending()) return;
    const bool bounded = shiftsInCall_ >= kMaxImmediateShifts;
    const int next = next_;
    if (!Select(true)) return;
    if (bounded) {  // a cycle: the choice is taken back
      // Without this, the next frame would find next_ different from state_, or a request pending,
      // and shift although nothing had been selected then.
      next_ = next;
      ClearRequest();
      return;
    }
    ++shiftsInCall_;
    // Unlike a frame, an immediate shift does not clear triggers, so one that caused it stays
    // raised until the next CallUpdate. A transition to the same state does leave and enter again
    // here.
    Leave();
    if (requestFlow_ != -1)
      ShiftFlow(requestFlow_, requestState_);
    else
      ShiftState(next_);
    Enter();
  }

  std::vector<std::shared_ptr<FsmFlow>> flows_;
  std::vector<std::vector<Value>> locals_;
  std::map<std::string, Value> globals_;
  // The map sorts by name; this list keeps the order in which the packs introduced the globals.
  std::vector<std::string> globalOrder_;
  int flow_ = 0, state_ = 0, next_ = 0, last_ = 0;
  int requestFlow_ = -1, requestState_ = -1, requestPriority_ = INT32_MIN;
  bool started_ = false, entered_ = false, left_ = false, immediate_ = false;
  int shiftsInCall_ = 0;
};

// --- random flows

const char* const kStateNames[] = {"A", "B", "C", "D", "E"};
const char* const kParameterNames[] = {"p", "q", "r", "s", "g", "h"};  // g and h are also globals
const char* const kGlobalNames[] = {"g", "h", "k", "nope"};           // nope is in no pack
// 258 is no kind: a kind outside the enumeration tests nothing and is found by no getter.
const Type kTypes[] = {Type::INT,  Type::FLOAT,        Type::BOOL, Type::TRIGGER, Type::TIME, Type::TIME_UNSCALE,
                       Type::INT,  Type::TIME,         Type::BOOL, Type::TRIGGER, Type::FLOAT, static_cast<Type>(258)};
// Starting values, set values and condition limits are all drawn from this short list, so equality
// and the edges of the ordered comparisons come up often.
const float kThresholds[] = {0.0f, 0.1f, 0.25f, 0.5f, 1.0f};

class Dice {
 public:
  // The engine's state depends on the seed alone, so within one build a seed reported by a failure
  // brings back the same flows and calls.
  explicit Dice(std::uint32_t seed) : engine_(seed) {}
  // Draws from 0 to n - 1, so n must be at least 1.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T, std::size_t N>
  const T& Of(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

 private:
  std::mt19937 engine_;
};

std::shared_ptr<FsmParameterPack> RandomPack(Dice& dice, int flows) {
  auto pack = std::make_shared<FsmParameterPack>();
  for (const char* name : {"g", "h", "k"}) {
    if (!dice.Chance(70)) continue;
    auto p = std::make_shared<FsmFlow::Parameter>();
    p->m_Name = name;
    p->m_Type = dice.Of(kTypes);
    p->m_IntValue = dice.Below(3);
    p->m_BoolValue = dice.Chance(50);
    p->m_FloatValue = dice.Of(kThresholds);
    // Below(flows + 1) can yield flows itself, one past the last flow, to cover references that
    // lead nowhere.
    if (dice.Chance(15)) p->m_ReferenceIndex = dice.Below(flows + 1);
    pack->m_Parameters.push_back(std::move(p));
  }
  return pack;
}

std::vector<std::shared_ptr<FsmFlow>> RandomFlows(Dice& dice) {
  const int flows = 1 + dice.Below(3);
  const auto shared = RandomPack(dice, flows);
  std::vector<std::shared_ptr<FsmFlow>> result;
  for (int f = 0; f < flows; ++f) {
    FlowBuilder b("flow" + std::to_string(f), "f" + std::to_string(f));
    const int states = 2 + dice.Below(4);
    for (int s = 0; s < states; ++s) {
      // State 0 is always NORMAL because the machine starts there. The others come out as about
      // 50% NORMAL, 18% ANY, 16% GHOST and 16% EXTERNAL.
      const int roll = s == 0 ? 0 : dice.Below(100);
      if (roll < 50) {
        b.State(kStateNames[s]);
      } else if (roll < 68) {
        b.State(kStateNames[s], StateType::ANY);
      } else if (roll < 84) {
        b.State(kStateNames[s], StateType::GHOST);
      } else {
        const std::string other = "f" + std::to_string(dice.Below(flows + 1));  // f<flows> is no flow's tag
        // "tag/state", with a piece after it now and then (ignored), or a name without a slash.
        const std::string name = other + "/" + dice.Of(kStateNames) + (dice.Chance(30) ? "/A" : "");
        b.State(dice.Chance(80) ? name : std::string("lost"), StateType::EXTERNAL);
      }
    }
    const int parameters = 1 + dice.Below(5);
    for (int p = 0; p < parameters; ++p) {
      const int id = b.Parameter(kParameterNames[dice.Below(6)], dice.Of(kTypes));  // names may repeat
      FsmFlow::Parameter& parameter = b.ParameterAt(id);
      parameter.m_IntValue = dice.Below(3);
      parameter.m_BoolValue = dice.Chance(50);
      parameter.m_FloatValue = dice.Of(kThresholds);
      if (dice.Chance(25)) parameter.m_ReferenceIndex = dice.Below(flows + 1);
    }
    // A separate pass, because targets and condition indices may name any state or parameter of
    // the flow, and these have to exist first.
    for (int s = 0; s < states; ++s) {
      const bool ghost = b.Flow()->m_StateAssets[static_cast<std::size_t>(s)]->GetType() == StateType::GHOST;
      // A ghost gets at least one transition, since SetNext reads its first one without asking.
      const int transitions = (ghost ? 1 : 0) + dice.Below(3);
      for (int t = 0; t < transitions; ++t) {
        std::vector<FsmFlow::Condition> conditions;
        const int count = dice.Below(3);
        for (int c = 0; c < count; ++c) {
          FsmFlow::Condition condition;
          if (dice.Chance(25)) {
            condition.m_ParameterId = FsmFlow::INVALID_INDEX;
            condition.m_GlobalParameterName = dice.Of(kGlobalNames);
          } else {
            condition.m_ParameterId = dice.Below(parameters);
          }
          condition.m_Evaluate = static_cast<Op>(dice.Below(dice.Chance(5) ? 7 : 6));  // 6: outside, holds
          condition.m_BoolValue = dice.Chance(50);
          condition.m_IntValue = dice.Below(3);
          condition.m_FloatValue = dice.Of(kThresholds);
          conditions.push_back(condition);
        }
        b.Transit(s, dice.Below(states), std::move(conditions), dice.Chance(20));
      }
    }
    // One pack object serves all the flows, so its globals turn up again with each flow and the
    // rule for repeated names is exercised.
    b.Pack(shared);
    if (dice.Chance(50)) b.Pack(RandomPack(dice, flows));
    result.push_back(b.Flow());
  }
  return result;
}

// --- the comparison

class FsmDifferentialTest : public FsmTest {
 protected:
  // A fresh controller for each flow list, journaling as the plain machine does.
  std::unique_ptr<FsmController> Journaled(const std::vector<std::shared_ptr<FsmFlow>>& flows) {
    // The listeners capture the fixture, so the controller must not outlive it.
    auto controller = std::make_unique<FsmController>();
    controller->AddListenerOnEnterState([this](FsmController& c) { journal.push_back("enter " + StateName(c)); });
    controller->AddListenerOnLeaveState([this](FsmController& c) { journal.push_back("leave " + StateName(c)); });
    controller->AddListenerOnUpdateState([this](FsmController&) { journal.push_back("update"); });
    controller->SetFlow(flows);
    // The journal belongs to the fixture and still holds the previous seed's entries, while each
    // new plain machine starts with an empty one.
    journal.clear();
    return controller;
  }

  void Compare(FsmController& fsm, PlainMachine& plain, int flows, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(fsm.GetCurrentFlowId(), plain.FlowId());
    ASSERT_EQ(fsm.GetCurrentStateId(), plain.StateId());
    // The plain index goes through the controller's own CreateInfo, so both sides are converted
    // alike before they are compared.
    ASSERT_EQ(fsm.GetNextStateInfo().m_StateIndex, fsm.CreateInfo(plain.NextId()).m_StateIndex);
    ASSERT_EQ(fsm.GetLastStateInfo().m_StateIndex, fsm.CreateInfo(plain.LastId()).m_StateIndex);
    ASSERT_EQ(journal, plain.journal);
    for (const char* name : {"p", "q", "r", "s", "g", "h", "k"}) {
      // Starts at -1, which stands for the current flow, so each name is also looked up the way a
      // caller without a flow id would.
      for (int flowId = -1; flowId < flows; ++flowId) {
        SCOPED_TRACE(std::string(name) + " in flow " + std::to_string(flowId));
        const auto* b = plain.Get(name, flowId, Type::BOOL);
        ASSERT_EQ(fsm.IsBoolParameterExist(name, flowId), b != nullptr);
        ASSERT_EQ(fsm.GetBoolParameter(name, flowId), b ? b->b : false);
        const auto* i = plain.Get(name, flowId, Type::INT);
        ASSERT_EQ(fsm.IsIntParameterExist(name, flowId), i != nullptr);
        ASSERT_EQ(fsm.GetIntParameter(name, flowId), i ? i->i : 0);
        const auto* f = plain.Get(name, flowId, Type::FLOAT);
        ASSERT_EQ(fsm.IsFloatParameterExist(name, flowId), f != nullptr);
        // Exact equality requires both machines to add the same steps in the same order; adding a
        // doubled step once for a timer listed twice could round differently.
        ASSERT_EQ(fsm.GetFloatParameter(name, flowId), f ? f->f : 0.0f);  // the same sums, exactly
      }
    }
  }
};

TEST_F(FsmDifferentialTest, RandomFlowsAndCallsBehaveAsThePlainRulesSay) {
  log->Clear();
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Dice dice(seed);
    const auto flows = RandomFlows(dice);
    const int count = static_cast<int>(flows.size());
    const auto controller = Journaled(flows);
    FsmController& fsm = *controller;
    PlainMachine plain(flows);
    // The world is shared by all seeds, so a scale of 0 left by the last one has to be undone.
    world.GetTime().SetTimeScale(1.0f);
    for (int call = 0; call < 150; ++call) {
      const int roll = dice.Below(100);
      std::string what;
      if (roll < 40) {
        if (dice.Chance(10)) world.GetTime().SetTimeScale(world.GetTime().TimeScale() == 0.0f ? 1.0f : 0.0f);
        // Sums of 0.25 are exact and can land right on a threshold, while sums of 0.1 are rounded
        // and show up differences in how timers are added.
        const float dt = dice.Chance(50) ? 0.25f : 0.1f;
        world.Step(dt);
        what = "frame of " + std::to_string(dt) + " at scale " + std::to_string(world.GetTime().TimeScale());
        fsm.CallUpdate();
        // The plain machine is handed the steps the world has just computed, so it needs no clock
        // and cannot drift from the controller's.
        plain.CallUpdate(world.GetTime().ScaledStep(), world.GetTime().UnscaledStep());
      } else if (roll < 75) {
        const std::string name = dice.Chance(10) ? "nope" : dice.Of(kParameterNames);
        const int flowId = dice.Below(count + 2) - 1;  // -1 to count, the last outside the list
        const int kind = dice.Below(3);
        what = "set " + name + " in flow " + std::to_string(flowId);
        if (kind == 0) {
          const bool value = dice.Chance(50);
          fsm.SetParameter(name, value, flowId);
          plain.Set(name, value, flowId);
        } else if (kind == 1) {
          const int value = dice.Below(3);
          fsm.SetParameter(name, value, flowId);
          plain.Set(name, value, flowId);
        } else {
          const float value = dice.Of(kThresholds);
          fsm.SetParameter(name, value, flowId);
          plain.Set(name, value, flowId);
        }
      } else if (roll < 88) {
        const std::string name = dice.Of(kStateNames);
        // Priorities run from -1 to 2, few enough that ties and refusals are frequent.
        const int priority = dice.Below(4) - 1;
        what = "request " + name + " at " + std::to_string(priority);
        ASSERT_EQ(fsm.ShiftState(name, priority), plain.RequestState(name, priority)) << what;
      } else if (roll < 96) {
        const std::string tag = "f" + std::to_string(dice.Below(count + 1));
        const std::string name = dice.Of(kStateNames);
        const int priority = dice.Below(4) - 1;
        what = "request " + tag + "/" + name + " at " + std::to_string(priority);
        ASSERT_EQ(fsm.ShiftFlowToState(tag, name, priority), plain.RequestFlow(tag, name, priority)) << what;
      } else {
        // Unlike in the setters, -1 does not mean the current flow here: both ends of the range
        // are invalid and must be refused.
        const int flowIndex = dice.Below(count + 2) - 1;
        const std::string name = dice.Of(kStateNames);
        what = "request flow " + std::to_string(flowIndex) + " " + name;
        // No request in this test has a priority above 2, so only an unknown flow or an unsuitable
        // state can make this one fail.
        ASSERT_EQ(fsm.ShiftFlowToState(flowIndex, name, 2), plain.RequestFlow(flowIndex, name, 2)) << what;
      }
      // A fatal assertion only returns from Compare itself; this wrapper ends the test at the
      // first difference, before later calls pile up failures that follow from it.
      ASSERT_NO_FATAL_FAILURE(Compare(fsm, plain, count, "after call " + std::to_string(call) + ": " + what));
    }
  }
}

}  // namespace
}  // namespace vemlo::testing
