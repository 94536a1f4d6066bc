// The state machine's frame call for 1,000 and 100,000 controllers of one flow: 4 states (one of
// them ANY), 3 transitions of 2 conditions each, over TIME, TIME_UNSCALE, TRIGGER, INT and global
// parameters, against two references that run the same flow frame by frame:
//   a table-driven controller: the flow read from flat tables (state -> transitions -> conditions,
//     each a parameter slot, an operator and a threshold), each controller one heap object with
//     its parameter values inline, allocated among other allocations as a game's heap is. It does
//     the least work a correct controller must: the listener checks, the transition test of the
//     current state and the ANY states, the target's type, time and trigger upkeep, and, where all
//     shift, the trigger set by name. Target: our frame at most 2x its frame, at both counts.
//   a hand-written switch machine: the flow compiled into C++, thresholds as constants, no
//     listener checks and no tables; for information.
//
//   build/release/bench/bench_fsm_controller --benchmark_counters_tabular=true
//
// Each round runs one frame of every controller, then one frame of every reference, alternating
// which goes first; after the run the states (and in the frame without a shift, the seconds
// counted) of every controller are checked against its reference. The counters give each side's
// time per machine, the median ratio with its interquartile spread, and the heap allocations per
// frame of the controllers (the target is none). At 100,000 the frame is bound by memory, so it
// depends on where the allocator put each controller's pieces.
//   NoShift: every machine stays where it is (the tests fail at their first condition, as authored
//            thresholds out of reach make them), so time and trigger upkeep run.
//   AllShift: every machine shifts, one state further round the cycle Idle -> Walk -> Run -> Idle.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/RatioBench.h"
#include "engine/World.h"
#include "presentation/fsm/FsmController.h"
#include "presentation/fsm/FsmParameterPack.h"
#include "presentation/fsm/FsmStateAsset.h"

namespace {

using vemlo::FsmController;
using vemlo::FsmFlow;
using Type = FsmFlow::E_PARAMETER_TYPE;
using Op = FsmFlow::E_EVALUETE_TYPE;
using StateType = FsmFlow::E_STATE_TYPE;

constexpr float kFrame = 1.0f / 60.0f;

enum State : int { kIdle = 0, kWalk = 1, kRun = 2, kAny = 3 };
enum Local : int { kT = 0, kU = 1, kGo = 2, kLevel = 3 };

FsmFlow::Condition Local(int parameter, Op op, float f, bool b = false, int i = 0) {
  FsmFlow::Condition c;
  c.m_ParameterId = parameter;
  c.m_Evaluate = op;
  c.m_FloatValue = f;
  c.m_BoolValue = b;
  c.m_IntValue = i;
  return c;
}
FsmFlow::Condition Global(const char* name, Op op, float f, bool b = false) {
  FsmFlow::Condition c = Local(FsmFlow::INVALID_INDEX, op, f, b);
  c.m_GlobalParameterName = name;
  return c;
}

// Idle -> Walk when t >= after and go; Walk -> Run when u >= after and the global gate is set;
// from any state -> Idle when the global clock >= after and level >= 1 (level is 1 in AllShift).
std::shared_ptr<FsmFlow> MakeFlow(float after) {
  auto flow = std::make_shared<FsmFlow>();
  flow->SetName("bench");
  for (const auto& [name, type] : {std::pair{"Idle", StateType::NORMAL}, std::pair{"Walk", StateType::NORMAL},
                                   std::pair{"Run", StateType::NORMAL}, std::pair{"Any", StateType::ANY}}) {
    FsmFlow::State state;
    state.m_Name = name;
    state.m_Type = type;
    flow->m_StateAssets.push_back(std::make_shared<vemlo::FsmStateAsset>(state));
  }
  for (const auto& [name, type] : {std::pair{"t", Type::TIME}, std::pair{"u", Type::TIME_UNSCALE},
                                   std::pair{"go", Type::TRIGGER}, std::pair{"level", Type::INT}}) {
    auto p = std::make_shared<FsmFlow::Parameter>();
    p->m_Name = name;
    p->m_Type = type;
    flow->m_Parameters.push_back(p);
  }
  auto pack = std::make_shared<vemlo::FsmParameterPack>();
  for (const auto& [name, type] : {std::pair{"gate", Type::BOOL}, std::pair{"clock", Type::TIME}}) {
    auto p = std::make_shared<FsmFlow::Parameter>();
    p->m_Name = name;
    p->m_Type = type;
    pack->m_Parameters.push_back(p);
  }
  flow->m_GlobalParameterPacks.push_back(pack);
  auto& states = flow->m_StateAssets;
  states[kIdle]->GetTransitions().push_back(
      {kWalk, false, {Local(kT, Op::GREATER_EQUAL, after), Local(kGo, Op::EQUAL, 0, true)}});
  states[kWalk]->GetTransitions().push_back(
      {kRun, false, {Local(kU, Op::GREATER_EQUAL, after), Global("gate", Op::EQUAL, 0, true)}});
  states[kAny]->GetTransitions().push_back(
      {kIdle, false, {Global("clock", Op::GREATER_EQUAL, after), Local(kLevel, Op::GREATER_EQUAL, 0, false, 1)}});
  return flow;
}

// The same machine written by hand: one record per machine, one switch per frame.
struct SwitchMachine {
  int state = kIdle;
  float t = 0, u = 0, clock = 0;
  bool go = false, gate = false;
  int level = 0;

  void Frame(float after, float scaled, float unscaled) {
    int next = state;
    bool found = false;
    switch (state) {
      case kIdle: found = t >= after && go; next = kWalk; break;
      case kWalk: found = u >= after && gate; next = kRun; break;
      default: break;
    }
    if (!found) {  // the ANY state, whose target may be the current state: no shift then
      found = clock >= after && level >= 1;
      next = kIdle;
    }
    if (found && next != state) {
      state = next;
      t = u = clock = 0;
    } else {
      t += scaled;
      u += unscaled;
      clock += scaled;
    }
    go = false;
  }
};

// --- the table-driven controller

// A flow as flat tables: states index their transitions, transitions their conditions, and every
// parameter (the flow's, then the globals of its packs) is a slot of the controller's values.
struct TableFlow {
  struct Condition {
    int slot;
    Op op;
    Type kind;
    union {
      float f;
      int i;
      bool b;
    } threshold;
  };
  struct Transition {
    int to;
    bool immediate;
    int first, count;  // conditions
  };
  struct State {
    StateType type;
    int first, count;  // transitions
  };
  struct Slot {
    std::string name;
    Type kind;
  };

  std::vector<State> states;
  std::vector<Transition> transitions;
  std::vector<Condition> conditions;
  std::vector<Slot> slots;
  std::vector<int> anyStates, times, unscaledTimes, triggers;
  std::size_t globalFirst = 0;
  bool hasImmediate = false;

  explicit TableFlow(const FsmFlow& flow) {
    for (const auto& p : flow.m_Parameters) slots.push_back({p->m_Name, p->m_Type});
    globalFirst = slots.size();
    for (const auto& pack : flow.m_GlobalParameterPacks)
      for (const auto& p : pack->m_Parameters) slots.push_back({p->m_Name, p->m_Type});
    for (std::size_t s = 0; s < flow.m_StateAssets.size(); ++s) {
      const auto& asset = *flow.m_StateAssets[s];
      states.push_back({asset.GetType(), static_cast<int>(transitions.size()),
                        static_cast<int>(asset.GetTransitions().size())});
      if (asset.GetType() == StateType::ANY) anyStates.push_back(static_cast<int>(s));
      for (const auto& t : asset.GetTransitions()) {
        transitions.push_back({t.m_ToStateId, t.m_IsImmediate, static_cast<int>(conditions.size()),
                               static_cast<int>(t.m_Conditions.size())});
        hasImmediate = hasImmediate || t.m_IsImmediate;
        for (const auto& c : t.m_Conditions) {
          const int slot = c.IsGlobal() ? Find(c.m_GlobalParameterName, true) : c.m_ParameterId;
          Condition condition{slot, c.m_Evaluate, slots[static_cast<std::size_t>(slot)].kind, {}};
          switch (condition.kind) {
            case Type::INT: condition.threshold.i = c.m_IntValue; break;
            case Type::BOOL:
            case Type::TRIGGER: condition.threshold.b = c.m_BoolValue; break;
            default: condition.threshold.f = c.m_FloatValue; break;
          }
          conditions.push_back(condition);
        }
      }
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const int slot = static_cast<int>(i);
      if (slots[i].kind == Type::TIME) times.push_back(slot);
      if (slots[i].kind == Type::TIME_UNSCALE) unscaledTimes.push_back(slot);
      if (slots[i].kind == Type::TRIGGER) triggers.push_back(slot);
    }
  }

  // The slot of a name: the flow's parameters first, then the globals; -1 when none.
  [[nodiscard]] int Find(std::string_view name, bool globalOnly = false) const {
    for (std::size_t i = globalOnly ? globalFirst : 0; i < slots.size(); ++i)
      if (slots[i].name == name) return static_cast<int>(i);
    return -1;
  }
};

class TableController {
 public:
  static constexpr std::size_t kSlots = 8;
  using Listener = std::function<void(TableController&)>;
  using Listeners = std::unique_ptr<std::vector<Listener>>;  // null: none

  explicit TableController(const TableFlow& flow) : flow_(&flow) {}

  void CallUpdate(float scaled, float unscaled) {
    if (!started_) {
      Enter();
      started_ = true;
    }
    Invoke(onUpdate_);
    if (pending_ == -1) Select(false);
    if (pending_ != -1) {
      Invoke(onLeave_);
      Triggers();
      Shift(pending_);
      Enter();
    } else if (next_ != state_) {
      Invoke(onLeave_);
      Triggers();
      Shift(next_);
      Enter();
    } else {
      for (const int slot : flow_->times) values_[slot].f += scaled;
      for (const int slot : flow_->unscaledTimes) values_[slot].f += unscaled;
      Triggers();
    }
  }

  void SetBool(std::string_view name, bool value) {
    const int slot = flow_->Find(name);
    if (slot >= 0) {
      const Type kind = flow_->slots[static_cast<std::size_t>(slot)].kind;
      if (kind == Type::BOOL || kind == Type::TRIGGER) values_[slot].b = value;
    }
    Immediate();
  }
  void SetInt(std::string_view name, int value) {
    const int slot = flow_->Find(name);
    if (slot >= 0 && flow_->slots[static_cast<std::size_t>(slot)].kind == Type::INT) values_[slot].i = value;
    Immediate();
  }
  // A NORMAL state of the flow, by name, as a request for the next frame.
  void Request(std::string_view name, const FsmFlow& flow) {
    for (std::size_t s = 0; s < flow.m_StateAssets.size(); ++s)
      if (flow.m_StateAssets[s]->GetName() == name && flow_->states[s].type == StateType::NORMAL)
        pending_ = static_cast<int>(s);
  }

  [[nodiscard]] int State() const noexcept { return state_; }
  [[nodiscard]] float Float(std::string_view name) const { return values_[flow_->Find(name)].f; }

 private:
  union Value {
    float f;
    int i;
    bool b;
  };

  void Invoke(const Listeners& listeners) {
    if (listeners)
      for (const auto& listener : *listeners) listener(*this);
  }

  template <class T>
  static bool Compare(Op op, T p, T v) noexcept {
    switch (op) {
      case Op::EQUAL: return p == v;
      case Op::NOT: return p != v;
      case Op::LESS: return p < v;
      case Op::LESS_EQUAL: return p <= v;
      case Op::GREATER: return p > v;
      case Op::GREATER_EQUAL: return p >= v;
    }
    return true;
  }
  bool Holds(const TableFlow::Condition& c) const noexcept {
    const Value v = values_[c.slot];
    switch (c.kind) {
      case Type::INT: return Compare(c.op, v.i, c.threshold.i);
      case Type::FLOAT:
      case Type::TIME:
      case Type::TIME_UNSCALE: return Compare(c.op, v.f, c.threshold.f);
      case Type::BOOL:
      case Type::TRIGGER:
        return c.op == Op::EQUAL ? v.b == c.threshold.b : c.op == Op::NOT ? v.b != c.threshold.b : true;
      case Type::CALLBACK: return false;  // this flow has none
    }
    return true;
  }
  bool Try(int stateId, bool immediateOnly) {
    const TableFlow::State& s = flow_->states[static_cast<std::size_t>(stateId)];
    for (int t = s.first; t < s.first + s.count; ++t) {
      const TableFlow::Transition& transition = flow_->transitions[static_cast<std::size_t>(t)];
      if (immediateOnly && !transition.immediate) continue;
      bool holds = true;
      for (int c = transition.first; holds && c < transition.first + transition.count; ++c)
        holds = Holds(flow_->conditions[static_cast<std::size_t>(c)]);
      if (!holds) continue;
      next_ = transition.to;
      const TableFlow::State& target = flow_->states[static_cast<std::size_t>(next_)];
      if (target.type == StateType::GHOST) next_ = flow_->transitions[static_cast<std::size_t>(target.first)].to;
      return true;
    }
    return false;
  }
  bool Select(bool immediateOnly) {
    if (Try(state_, immediateOnly)) return true;
    for (const int any : flow_->anyStates)
      if (Try(any, immediateOnly)) return true;
    return false;
  }
  void Triggers() {
    for (const int slot : flow_->triggers) values_[slot].b = false;
  }
  void Shift(int next) {
    for (const int slot : flow_->times) values_[slot].f = 0.0f;
    for (const int slot : flow_->unscaledTimes) values_[slot].f = 0.0f;
    last_ = state_;
    state_ = next_ = next;
    entered_ = left_ = false;
    pending_ = -1;
  }
  void Enter() {
    if (entered_) return;
    entered_ = true;
    Invoke(onEnter_);
    Immediate();
  }
  void Immediate() {
    if (!flow_->hasImmediate || !started_ || pending_ != -1 || !Select(true)) return;
    Invoke(onLeave_);
    Shift(next_);
    Enter();
  }

  const TableFlow* flow_;
  int state_ = 0, next_ = 0, last_ = 0, pending_ = -1;
  bool started_ = false, entered_ = false, left_ = false;
  std::array<Value, kSlots> values_{};
  Listeners onUpdate_, onEnter_, onLeave_;
};

// --- the bench

struct Fixture {
  engine::World world;
  std::shared_ptr<FsmFlow> flow;
  TableFlow table;
  std::vector<std::unique_ptr<FsmController>> controllers;
  std::vector<std::unique_ptr<TableController>> tables;
  std::vector<std::unique_ptr<char[]>> others;  // what else a game's heap holds between them
  std::vector<SwitchMachine> machines;
  float after;

  Fixture(int count, bool allShift) : flow(MakeFlow(allShift ? 0.0f : 1.0e9f)), table(*flow), after(allShift ? 0.0f : 1.0e9f) {
    controllers.reserve(static_cast<std::size_t>(count));
    tables.reserve(static_cast<std::size_t>(count));
    others.reserve(static_cast<std::size_t>(count));
    machines.resize(static_cast<std::size_t>(count));
    world.GetTime().BeginFrame(kFrame);
    std::uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
      seed = seed * 1664525u + 1013904223u;
      others.push_back(std::make_unique<char[]>(16 + (seed >> 24)));  // 16 to 271 bytes
      tables.push_back(std::make_unique<TableController>(table));
      auto c = std::make_unique<FsmController>();
      c->SetFlow({flow});
      // The first frame enters Idle; then spread over the three states, as a crowd would be.
      const char* start = i % 3 == 0 ? "Idle" : i % 3 == 1 ? "Walk" : "Run";
      c->CallUpdate();
      c->ShiftState(start, 0);
      c->CallUpdate();
      TableController& t = *tables.back();
      t.CallUpdate(kFrame, kFrame);
      t.Request(start, *flow);
      t.CallUpdate(kFrame, kFrame);
      machines[static_cast<std::size_t>(i)].state = i % 3;
      if (allShift) {
        c->SetParameter("gate", true);
        c->SetParameter("level", 1);
        t.SetBool("gate", true);
        t.SetInt("level", 1);
        machines[static_cast<std::size_t>(i)].gate = true;
        machines[static_cast<std::size_t>(i)].level = 1;
      }
      controllers.push_back(std::move(c));
    }
  }

  void ControllerFrame(bool allShift) {
    for (auto& c : controllers) {
      if (allShift) c->SetParameter("go", true);
      c->CallUpdate();
    }
  }
  void TableFrame(bool allShift) {
    const float scaled = world.GetTime().ScaledStep();
    const float unscaled = world.GetTime().UnscaledStep();
    for (auto& t : tables) {
      if (allShift) t->SetBool("go", true);
      t->CallUpdate(scaled, unscaled);
    }
  }
  void SwitchFrame(bool allShift) {
    const float scaled = world.GetTime().ScaledStep();
    const float unscaled = world.GetTime().UnscaledStep();
    for (auto& m : machines) {
      if (allShift) m.go = true;
      m.Frame(after, scaled, unscaled);
    }
  }

  // What both sides came to: the same state, and the same seconds in it, for every controller.
  [[nodiscard]] std::string Mismatch(bool againstTables) {
    for (std::size_t i = 0; i < controllers.size(); ++i) {
      FsmController& c = *controllers[i];
      const int state = againstTables ? tables[i]->State() : machines[i].state;
      const float t = againstTables ? tables[i]->Float("t") : machines[i].t;
      if (c.GetCurrentStateId() != state || c.GetFloatParameter("t") != t)
        return "controller " + std::to_string(i) + " is in state " + std::to_string(c.GetCurrentStateId()) + " at t " +
               std::to_string(c.GetFloatParameter("t")) + ", its reference in " + std::to_string(state) + " at " +
               std::to_string(t);
    }
    return {};
  }
};

enum class Reference { Tables, Switch };

void Frames(benchmark::State& state, bool allShift, Reference reference) {
  const int count = static_cast<int>(state.range(0));
  Fixture fixture(count, allShift);
  fixture.ControllerFrame(allShift);  // warm up: every cache is filled
  fixture.TableFrame(allShift);
  fixture.SwitchFrame(allShift);
  const auto before = vemlo::bench::AllocationsSoFar();
  fixture.ControllerFrame(allShift);
  const auto allocations = vemlo::bench::AllocationsSoFar() - before;
  fixture.TableFrame(allShift);
  fixture.SwitchFrame(allShift);

  const bool tables = reference == Reference::Tables;
  std::optional<double> target;
  if (tables) target = 2.0;
  const auto result = vemlo::bench::RunInterleaved(
      state,
      {std::string(allShift ? "a frame where all shift, " : "a frame without a shift, ") + std::to_string(count) +
           (tables ? " controllers / table-driven controllers" : " controllers / switch machines"),
       vemlo::bench::RatioKind::Cost, target},
      [&] { fixture.ControllerFrame(allShift); },
      [&] {
        if (tables) {
          fixture.TableFrame(allShift);
          benchmark::DoNotOptimize(fixture.tables.data());
        } else {
          fixture.SwitchFrame(allShift);
          benchmark::DoNotOptimize(fixture.machines.data());
        }
      });
  if (const std::string mismatch = fixture.Mismatch(tables); !mismatch.empty()) {
    state.SkipWithError(("the controllers and their references differ: " + mismatch).c_str());
    return;
  }
  state.counters["fsm_ns"] = result.ours_seconds_per_call * 1e9 / count;
  state.counters[tables ? "table_ns" : "switch_ns"] = result.reference_seconds_per_call * 1e9 / count;
  state.counters["allocs_per_frame"] = static_cast<double>(allocations);
  if (allocations != 0 && tables)
    vemlo::bench::Note("a controller frame allocated " + std::to_string(allocations) + " times (target 0)");
}

void BM_FsmFrameNoShift(benchmark::State& state) { Frames(state, false, Reference::Tables); }
void BM_FsmFrameAllShift(benchmark::State& state) { Frames(state, true, Reference::Tables); }
void BM_FsmFrameNoShiftSwitch(benchmark::State& state) { Frames(state, false, Reference::Switch); }
void BM_FsmFrameAllShiftSwitch(benchmark::State& state) { Frames(state, true, Reference::Switch); }

BENCHMARK(BM_FsmFrameNoShift)->Arg(1000)->Arg(100000)->Apply(vemlo::bench::Interleaved);
BENCHMARK(BM_FsmFrameAllShift)->Arg(1000)->Arg(100000)->Apply(vemlo::bench::Interleaved);
BENCHMARK(BM_FsmFrameNoShiftSwitch)->Arg(1000)->Arg(100000)->Apply(vemlo::bench::Interleaved);
BENCHMARK(BM_FsmFrameAllShiftSwitch)->Arg(1000)->Arg(100000)->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
