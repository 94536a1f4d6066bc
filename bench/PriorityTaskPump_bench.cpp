// What one pump pass costs per chain step against one std::function call, the two interleaved in
// one run, and how many heap allocations a pass makes while no chain starts or ends (the target is
// none). Targets: a chain step costs at most 10 calls with 1k chains and at most 20 with 100k.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/RatioBench.h"
#include "engine/RoutineOf.h"
#include "engine/World.h"
#include "foundation/scheduling/AsyncTaskManager.h"
#include "foundation/scheduling/PriorityTask.h"
#include "foundation/scheduling/PriorityTaskGroup.h"
#include "foundation/scheduling/PriorityTaskManager.h"

namespace {

// A chain's work that does nothing but yield: every pass steps it once.
engine::RoutineOf<int> Idle() {
  for (;;) co_yield 0;
}

void BM_ChainStepVsFunctionCall(benchmark::State& state) {
  const auto chains = static_cast<int>(state.range(0));
  vemlo::AsyncTaskManager::ResetForTests();
  vemlo::PriorityTaskManager::ResetForTests();
  engine::World world;
  auto pump = world.CreateEntity("Pump")->Add<vemlo::AsyncTaskManager>();
  auto group = std::make_shared<vemlo::PriorityTaskGroup>(4);
  auto token = pump->RegisterTaskGroup(group);
  for (int i = 0; i < chains; ++i) group->AddTask(Idle(), 40);
  pump->FrameUpdate();  // every chain starts (nothing is running yet)
  pump->FrameUpdate();  // and makes its first step

  // The yardstick: one run over as many std::functions as there are chains.
  std::vector<int> counters(static_cast<std::size_t>(chains), 0);
  std::vector<std::function<void()>> calls;
  calls.reserve(counters.size());
  for (auto& counter : counters) calls.emplace_back([slot = &counter] { ++*slot; });

  std::uint64_t passes = 0;
  std::uint64_t allocations = 0;
  const auto result = vemlo::bench::RunInterleaved(
      state,
      {"pump chain step / std::function call, " + std::to_string(chains) + " chains", vemlo::bench::RatioKind::Cost,
       chains >= 100000 ? 20.0 : 10.0},
      [&] {
        const auto before = vemlo::bench::AllocationsSoFar();
        pump->FrameUpdate();
        allocations += vemlo::bench::AllocationsSoFar() - before;
        ++passes;
      },
      [&] {
        for (std::size_t i = 0; i < calls.size(); ++i) calls[i]();
        benchmark::ClobberMemory();
      });
  benchmark::DoNotOptimize(counters.data());
  state.counters["allocs_per_pass"] = static_cast<double>(allocations) / static_cast<double>(passes);
  state.counters["ns_per_chain_step"] = result.ours_seconds_per_call * 1e9 / chains;
  state.counters["ns_per_call"] = result.reference_seconds_per_call * 1e9 / chains;
  if (group->RunningNum() != chains) state.SkipWithError("a chain stopped running");
}

}  // namespace

BENCHMARK(BM_ChainStepVsFunctionCall)->Arg(1000)->Arg(100000)->Apply(vemlo::bench::Interleaved);

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
