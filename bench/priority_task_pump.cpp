// What one pump pass costs per chain step against one std::function call, the two interleaved in
// one run, and how many heap allocations a pass makes while no chain starts or ends (the target is
// none). Chains are single tasks, or a root that is done at once followed by the task that runs
// (the shape content delivery builds: its running task is a follower); each registered in the order
// made or shuffled, so running order and memory order differ. Targets: a chain step costs at most
// 10 calls with 1k chains and at most 20 with 100k.
//
//   build/release/bench/bench_priority_task_pump

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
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

engine::RoutineOf<int> Nothing() { co_return; }

enum Shape { kSingle = 0, kFollower = 1 };

// range: chains, shape, shuffled
void BM_ChainStepVsFunctionCall(benchmark::State& state) {
  const auto chains = static_cast<int>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const bool shuffled = state.range(2) != 0;
  vemlo::AsyncTaskManager::ResetForTests();
  vemlo::PriorityTaskManager::ResetForTests();
  engine::World world;
  auto pump = world.CreateEntity("Pump")->Add<vemlo::AsyncTaskManager>();
  auto group = std::make_shared<vemlo::PriorityTaskGroup>(4);
  auto token = pump->RegisterTaskGroup(group);

  std::vector<std::shared_ptr<vemlo::PriorityTaskBase>> made;
  made.reserve(static_cast<std::size_t>(chains));
  for (int i = 0; i < chains; ++i) {
    if (shape == kSingle) {
      made.push_back(std::make_shared<vemlo::PriorityTask<int>>(Idle()));
    } else {
      auto root = std::make_shared<vemlo::PriorityTask<int>>(Nothing());
      root->next(Idle());
      made.push_back(root);
    }
  }
  if (shuffled) std::shuffle(made.begin(), made.end(), std::mt19937(12345));
  for (auto& task : made) group->AddTask(std::static_pointer_cast<vemlo::PriorityTask<int>>(task), 40);
  made.clear();
  pump->FrameUpdate();  // every chain starts (nothing is running yet)
  pump->FrameUpdate();  // and makes its first step

  // The yardstick: one run over as many std::functions as there are chains.
  std::vector<int> counters(static_cast<std::size_t>(chains), 0);
  std::vector<std::function<void()>> calls;
  calls.reserve(counters.size());
  for (auto& counter : counters) calls.emplace_back([slot = &counter] { ++*slot; });

  std::uint64_t passes = 0;
  std::uint64_t allocations = 0;
  const std::string label = std::string(shape == kSingle ? "single-task" : "follower") + " chains, " + (shuffled ? "shuffled, " : "in order, ") +
                            std::to_string(chains);
  const auto result = vemlo::bench::RunInterleaved(
      state, {"pump chain step / std::function call, " + label, vemlo::bench::RatioKind::Cost, chains >= 100000 ? 20.0 : 10.0},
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

BENCHMARK(BM_ChainStepVsFunctionCall)->ArgsProduct({{1000, 100000}, {kSingle, kFollower}, {0, 1}})->Apply(vemlo::bench::Interleaved);

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
