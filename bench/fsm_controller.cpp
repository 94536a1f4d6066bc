// The state machine's frame call against a hand-written switch machine that makes the same tests,
// for 1,000 and 100,000 controllers of one flow: 4 states (one of them ANY), 3 transitions of 2
// conditions each, over TIME, TIME_UNSCALE, TRIGGER, INT and global parameters.
//
//   build/release/bench/bench_fsm_controller --benchmark_counters_tabular=true
//
// Each iteration runs one frame of every controller, then one frame of every switch machine,
// interleaved in one run; the counters give each side's time per machine, the median ratio of the
// two with its interquartile spread, the target ratio (no-shift frame: at most 20 at 1,000
// controllers, 25 at 100,000), and the heap allocations per frame of the controllers (the target is
// none). At 100,000 the frame is bound by memory: how fast it goes depends on whether the
// processor's prefetch follows the walk over the controllers, which depends on where the allocator
// put each one's pieces, so the figure moves with the heap's history (the 1,000 run comes first).
//   NoShift: every machine stays where it is (the tests fail at their first condition, as authored
//            thresholds out of reach make them), so time and trigger upkeep run.
//   AllShift: every machine shifts, one state further round the cycle Idle -> Walk -> Run -> Idle.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <cstdint>
#include <memory>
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

// Targets of the no-shift frame, by controller count.
double TargetRatio(int count) { return count <= 1000 ? 20.0 : 25.0; }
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

struct Fixture {
  engine::World world;
  std::vector<std::unique_ptr<FsmController>> controllers;
  std::vector<SwitchMachine> machines;
  float after;

  Fixture(int count, bool allShift) : after(allShift ? 0.0f : 1.0e9f) {
    const auto flow = MakeFlow(after);
    controllers.reserve(static_cast<std::size_t>(count));
    machines.resize(static_cast<std::size_t>(count));
    world.GetTime().BeginFrame(kFrame);
    for (int i = 0; i < count; ++i) {
      auto c = std::make_unique<FsmController>();
      c->SetFlow({flow});
      c->CallUpdate();  // the first frame enters Idle
      // Spread over the three states, as a crowd would be.
      const char* start = i % 3 == 0 ? "Idle" : i % 3 == 1 ? "Walk" : "Run";
      c->ShiftState(start, 0);
      c->CallUpdate();
      machines[static_cast<std::size_t>(i)].state = i % 3;
      if (allShift) {
        c->SetParameter("gate", true);
        c->SetParameter("level", 1);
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
  void SwitchFrame(bool allShift) {
    const float scaled = world.GetTime().ScaledStep();
    const float unscaled = world.GetTime().UnscaledStep();
    for (auto& m : machines) {
      if (allShift) m.go = true;
      m.Frame(after, scaled, unscaled);
    }
  }
};

void Frames(benchmark::State& state, bool allShift) {
  const int count = static_cast<int>(state.range(0));
  Fixture fixture(count, allShift);
  fixture.ControllerFrame(allShift);  // warm up: every cache is filled
  fixture.SwitchFrame(allShift);
  const auto before = vemlo::bench::AllocationsSoFar();
  fixture.ControllerFrame(allShift);
  const auto allocations = vemlo::bench::AllocationsSoFar() - before;

  std::optional<double> target;
  if (!allShift) target = TargetRatio(count);
  const auto result = vemlo::bench::RunInterleaved(
      state,
      {std::string(allShift ? "a frame where all shift, " : "a frame without a shift, ") + std::to_string(count) +
           " controllers / switch machines",
       vemlo::bench::RatioKind::Cost, target},
      [&] { fixture.ControllerFrame(allShift); },
      [&] {
        fixture.SwitchFrame(allShift);
        benchmark::DoNotOptimize(fixture.machines.data());
      });
  state.counters["fsm_ns"] = result.ours_seconds_per_call * 1e9 / count;
  state.counters["switch_ns"] = result.reference_seconds_per_call * 1e9 / count;
  state.counters["allocs_per_frame"] = static_cast<double>(allocations);
  if (allocations != 0) vemlo::bench::Note("a controller frame allocated " + std::to_string(allocations) + " times (target 0)");
}

void BM_FsmFrameNoShift(benchmark::State& state) { Frames(state, false); }
void BM_FsmFrameAllShift(benchmark::State& state) { Frames(state, true); }

BENCHMARK(BM_FsmFrameNoShift)->Arg(1000)->Arg(100000)->Apply(vemlo::bench::Interleaved);
BENCHMARK(BM_FsmFrameAllShift)->Arg(1000)->Arg(100000)->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
