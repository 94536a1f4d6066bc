// The collision system's frame pass: the push pass over N push colliders in 1 and 4 sub-steps, and
// the hit pass over attackers × defenders. Reports the time per tested pair and the heap allocations
// per frame (which should be none).
//
//   build/release/bench/collision_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/AllocationCounter.h"
#include "engine/World.h"
#include "foundation/math/collision/CollisionSystem.h"

namespace {

using vemlo::Capsule2D;
using vemlo::Circle2D;
using vemlo::CollisionCollider2D;
using vemlo::CollisionSystem;
using vemlo::HitInfo2D;
using vemlo::Rectangle;

// A fixed pseudo-random layout, so every run measures the same scene.
struct Lcg {
  std::uint32_t state;
  float Next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  }
};

enum class Shapes { Circles, Mixed };

// Colliders scattered over a square whose area grows with their number, so the share of pairs that
// overlap (about one neighbour each) stays the same at every size. Each one moved and turned since
// the previous frame, so the swept tests and the turns do real work.
std::vector<std::shared_ptr<CollisionCollider2D>> Scatter(int count, Shapes shapes, std::uint32_t seed) {
  Lcg random{seed};
  const float side = 4.0f * static_cast<float>(std::sqrt(static_cast<float>(count)));
  std::vector<std::shared_ptr<CollisionCollider2D>> colliders;
  for (int i = 0; i < count; ++i) {
    auto collider = std::make_shared<CollisionCollider2D>();
    const int kind = shapes == Shapes::Circles ? 1 : i % 3;
    if (kind == 0) collider->AddPrimitive(Rectangle{{-0.6f, -0.4f}, {0.6f, 0.4f}});
    if (kind == 1) collider->AddPrimitive(Circle2D({0.3f, 0.1f}, 0.7f));
    if (kind == 2) collider->AddPrimitive(Capsule2D({-0.6f, 0.0f}, {0.6f, 0.2f}, 0.35f));
    const engine::Vector2 pos{random.Next(0, side), random.Next(0, side)};
    const engine::Vector2 step{random.Next(-0.3f, 0.3f), random.Next(-0.3f, 0.3f)};
    const float angle = random.Next(0, 360);
    collider->UpdateCollider(pos, pos - step, angle, angle - random.Next(-10, 10));
    colliders.push_back(std::move(collider));
  }
  return colliders;
}

struct Scene {
  engine::World world;
  engine::Ref<CollisionSystem> system;
  std::int64_t events = 0;

  Scene() {
    CollisionSystem::ResetForTests();
    system = world.CreateEntity("Collision")->Add<CollisionSystem>();
    const CollisionSystem::Collider2DEventHandler count = [this](const HitInfo2D& a, const HitInfo2D&) {
      events += a.GetDistance() < 0.0f ? 1 : 0;
    };
    system->EntryOnPushColliderCallback(count);
    system->EntryOnHitColliderCallback(count);
  }
};

void RunFrames(benchmark::State& state, Scene& scene, double pairsPerFrame) {
  auto& system = *scene.system.Lock();
  system.TaskUpdate();  // warm up
  const auto allocationsBefore = bench::Allocations();
  for (auto _ : state) system.TaskUpdate();
  const auto allocations = bench::Allocations() - allocationsBefore;
  state.counters["pairs"] = pairsPerFrame;
  state.counters["per_pair"] =
      benchmark::Counter(pairsPerFrame, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.counters["events_per_frame"] = static_cast<double>(scene.events) / static_cast<double>(state.iterations() + 1);
}

void PushPass(benchmark::State& state, Shapes shapes) {
  const int count = static_cast<int>(state.range(0));
  const int subSteps = static_cast<int>(state.range(1));
  Scene scene;
  for (auto& collider : Scatter(count, shapes, 42u)) scene.system->AddPushCollider(collider);
  scene.system->SetPushIteration(subSteps);
  RunFrames(state, scene, static_cast<double>(count) * (count - 1) / 2.0 * subSteps);
}

void BM_PushPass(benchmark::State& state) { PushPass(state, Shapes::Circles); }
void BM_PushPassMixedShapes(benchmark::State& state) { PushPass(state, Shapes::Mixed); }

void BM_HitPass(benchmark::State& state) {
  const int attackers = static_cast<int>(state.range(0));
  const int defenders = static_cast<int>(state.range(1));
  Scene scene;
  // Both sides share one area, as they would in play.
  auto all = Scatter(attackers + defenders, Shapes::Circles, 7u);
  for (int i = 0; i < attackers + defenders; ++i) {
    if (i < attackers) scene.system->AddAtkCollider(all[i]);
    else scene.system->AddDfdCollider(all[i]);
  }
  scene.system->SetPushIteration(0);
  RunFrames(state, scene, static_cast<double>(attackers) * defenders);
}

BENCHMARK(BM_PushPass)->ArgsProduct({{100, 200, 500}, {1, 4}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PushPassMixedShapes)->ArgsProduct({{100, 200, 500}, {1, 4}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitPass)->Args({50, 50})->Args({100, 100})->Args({250, 250})->Args({100, 400})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
