// What one pump pass costs per chain step, against a plain loop of std::function calls, and how
// many heap allocations a pass makes while no chain starts or ends (the target is none).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "engine/RoutineOf.h"
#include "engine/World.h"
#include "foundation/scheduling/AsyncTaskManager.h"
#include "foundation/scheduling/PriorityTask.h"
#include "foundation/scheduling/PriorityTaskGroup.h"
#include "foundation/scheduling/PriorityTaskManager.h"

namespace {

std::atomic<long long> allocations{0};

}  // namespace

// Counting replacements of the global allocation functions. g++ cannot see that these two belong
// together and warns that free() meets memory from operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A chain's work that does nothing but yield: every pass steps it once.
engine::RoutineOf<int> Idle() {
  for (;;) co_yield 0;
}

void ChainStep(benchmark::State& state) {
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
  const long long before = allocations.load();
  for (auto _ : state) pump->FrameUpdate();
  const long long made = allocations.load() - before;
  state.counters["allocs_per_pass"] = benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
  state.counters["ns_per_chain_step"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * chains, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (group->RunningNum() != chains) state.SkipWithError("a chain stopped running");
}

// The yardstick: one run over as many std::functions as there are chains.
void FunctionCall(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<int> counters(count, 0);
  std::vector<std::function<void()>> calls;
  calls.reserve(count);
  for (std::size_t i = 0; i < count; ++i) calls.emplace_back([slot = &counters[i]] { ++*slot; });
  for (auto _ : state) {
    for (std::size_t i = 0; i < calls.size(); ++i) calls[i]();
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(counters.data());
  state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(count),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(ChainStep)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FunctionCall)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
