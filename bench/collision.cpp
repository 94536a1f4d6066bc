// The collision system's frame pass against the least a pass over the same shapes must do, the two
// interleaved in one run. Both sides move every collider each frame and pose its primitives; the
// reference then, per sub-step, copies each swept circle into a plain array once and tests every
// pair of it (the same bounds reject and shape test the system uses), calling the one filter when
// there is one and the handler with the two hit records on a hit. The system's side is one
// TaskUpdate. Push pass: every push pair in 1 and 4 sub-steps; hit pass: attackers × defenders.
// Scenes are sparse (about one neighbour per collider) or dense (about eight).
// Targets: at most 3× the reference without a filter, 5× with one; no allocation per frame.
//
//   build/release/bench/bench_collision

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/RatioBench.h"
#include "engine/World.h"
#include "foundation/math/MathExtIntersection.h"
#include "foundation/math/collision/CollisionSystem.h"

namespace {

using vemlo::Circle2D;
using vemlo::CollisionCollider2D;
using vemlo::CollisionSystem;
using vemlo::HitInfo2D;
using ColliderPtr = CollisionSystem::ColliderPtr;
using MathExt::IntersectInfo;

constexpr float kRadius = 0.7f;

struct Lcg {
  std::uint32_t state;
  float Next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  }
};

// One circle collider that drifts inside a square and turns back at its walls.
struct Mover {
  ColliderPtr collider;
  engine::Vector2 velocity;
};

struct Scene {
  float side = 0;
  std::vector<Mover> movers;

  // `neighbours`: how many others overlap each collider on average.
  Scene(int count, float neighbours, std::uint32_t seed) {
    const float reach = 2.0f * kRadius;
    side = std::sqrt(static_cast<float>(count) * 3.14159265f * reach * reach / neighbours);
    Lcg random{seed};
    for (int i = 0; i < count; ++i) {
      auto collider = std::make_shared<CollisionCollider2D>();
      collider->AddPrimitive(Circle2D({0.1f, 0.0f}, kRadius));
      const engine::Vector2 pos{random.Next(0, side), random.Next(0, side)};
      collider->UpdateCollider(pos, random.Next(0, 360));
      movers.push_back({std::move(collider), {random.Next(-0.2f, 0.2f), random.Next(-0.2f, 0.2f)}});
    }
  }

  // Each collider moves and turns a little; the system poses the primitives of its own lists.
  void Move() {
    for (auto& mover : movers) {
      auto& c = *mover.collider;
      engine::Vector2 next = c.GetPosition() + mover.velocity;
      if (next.x < 0 || next.x > side) mover.velocity.x = -mover.velocity.x;
      if (next.y < 0 || next.y > side) mover.velocity.y = -mover.velocity.y;
      next = c.GetPosition() + mover.velocity;
      c.UpdateCollider(next, c.GetAngle() + 3.0f);
    }
  }
  void PoseAll() {
    for (auto& mover : movers) mover.collider->UpdatePrimitives();
  }
};

bool AllowPair(const ColliderPtr& a, const ColliderPtr& b) { return a.get() != b.get(); }

struct Counters {
  std::int64_t events = 0;
  void Count(const HitInfo2D& a, const HitInfo2D&) { events += a.GetDistance() < 0.0f ? 1 : 0; }
};

// The reference's pair test: the bounds reject and the shape test of the system's pass.
bool CirclesHit(const Circle2D& a, const Circle2D& b, IntersectInfo& info0, IntersectInfo& info1) {
  const float dx = b.m_Position.x - a.m_Position.x;
  const float dy = b.m_Position.y - a.m_Position.y;
  const float reach = a.m_Radius + b.m_Radius;
  if (dx * dx + dy * dy > reach * reach * 1.0001f) return false;
  return MathExt::FindIntersection(a, b, info0, info1);
}

engine::Vector2 Flat(const engine::Vector3& v) { return {v.x, v.y}; }

// The least a pass does per pair: flat swept circles, the filter, the test, the handler on a hit.
class ReferencePass {
 public:
  void Copy(const std::vector<ColliderPtr>& colliders, float rate, std::vector<Circle2D>& out) const {
    out.clear();
    for (const auto& collider : colliders) out.push_back(collider->GetPrimitives()[0]->GetLerpCircle(rate));
  }

  void Report(const ColliderPtr& a, const ColliderPtr& b, const IntersectInfo& info0, const IntersectInfo& info1) {
    const HitInfo2D hit0(a, a->GetPrimitives()[0], Flat(info0.m_Position), Flat(info0.m_Normal), info0.m_Distance);
    const HitInfo2D hit1(b, b->GetPrimitives()[0], Flat(info1.m_Position), Flat(info1.m_Normal), info1.m_Distance);
    handler(hit0, hit1);
  }

  void PushPass(const std::vector<ColliderPtr>& colliders, int subSteps) {
    for (int step = 1; step <= subSteps; ++step) {
      Copy(colliders, static_cast<float>(step) / static_cast<float>(subSteps), shapes0);
      const std::size_t n = shapes0.size();
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = j + 1; k < n; ++k) {
          if (filter && !filter(colliders[j], colliders[k])) continue;
          IntersectInfo info0, info1;
          if (CirclesHit(shapes0[j], shapes0[k], info0, info1)) Report(colliders[j], colliders[k], info0, info1);
        }
    }
  }

  void HitPass(const std::vector<ColliderPtr>& attackers, const std::vector<ColliderPtr>& defenders) {
    Copy(attackers, 1.0f, shapes0);
    Copy(defenders, 1.0f, shapes1);
    for (std::size_t i = 0; i < shapes0.size(); ++i)
      for (std::size_t j = 0; j < shapes1.size(); ++j) {
        if (filter && !filter(attackers[i], defenders[j])) continue;
        IntersectInfo info0, info1;
        if (CirclesHit(shapes0[i], shapes1[j], info0, info1)) Report(attackers[i], defenders[j], info0, info1);
      }
  }

  CollisionSystem::NeedsExecuteCollider2DHandler filter;
  CollisionSystem::Collider2DEventHandler handler;
  std::vector<Circle2D> shapes0, shapes1;
};

struct Setup {
  engine::World world;
  engine::Ref<CollisionSystem> system;
  Counters counters;
  ReferencePass reference;

  explicit Setup(bool withFilter) {
    CollisionSystem::ResetForTests();
    system = world.CreateEntity("Collision")->Add<CollisionSystem>();
    const CollisionSystem::Collider2DEventHandler count(&counters, &Counters::Count);
    system->EntryOnPushColliderCallback(count);
    system->EntryOnHitColliderCallback(count);
    reference.handler = count;
    if (withFilter) {
      system->EntryNeedsExecutePushColliderHandler(&AllowPair);
      system->EntryNeedsExecuteHitColliderHandler(&AllowPair);
      reference.filter = &AllowPair;
    }
  }
};

std::string Label(const char* pass, int count, int subSteps, bool dense, bool filter) {
  return std::string(pass) + " " + std::to_string(count) + (subSteps > 0 ? " x" + std::to_string(subSteps) : std::string()) +
         (dense ? " dense" : " sparse") + (filter ? ", one filter" : ", no filter");
}

// One frame each side: the scene moves, then the system's TaskUpdate against `referencePass` over
// the primitives posed the same way.
template <class ReferencePass>
void Measure(benchmark::State& state, Setup& setup, Scene& scene, const std::string& label, bool filter, double pairsPerFrame,
             ReferencePass&& referencePass) {
  auto& system = *setup.system.Lock();
  std::uint64_t frames = 0;
  std::uint64_t allocations = 0;
  auto counted = [&] {
    const auto before = vemlo::bench::AllocationsSoFar();
    scene.Move();
    system.TaskUpdate();
    allocations += vemlo::bench::AllocationsSoFar() - before;
    ++frames;
  };
  counted();  // the first frame may size the pass's buffers
  frames = 0;
  allocations = 0;
  const auto result =
      vemlo::bench::RunInterleaved(state, {label, vemlo::bench::RatioKind::Cost, filter ? 5.0 : 3.0}, counted, [&] {
        scene.Move();
        scene.PoseAll();
        referencePass();
      });
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
  state.counters["ns_per_pair"] = result.ours_seconds_per_call * 1e9 / pairsPerFrame;
  state.counters["ref_ns_per_pair"] = result.reference_seconds_per_call * 1e9 / pairsPerFrame;
  if (allocations != 0) vemlo::bench::Note(label + ": " + std::to_string(allocations) + " allocations over " + std::to_string(frames) + " frames");
}

// range: colliders, sub-steps, dense, filter
void BM_PushPass(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int subSteps = static_cast<int>(state.range(1));
  const bool dense = state.range(2) != 0;
  const bool filter = state.range(3) != 0;
  Setup setup(filter);
  Scene scene(count, dense ? 8.0f : 1.0f, 42u);
  std::vector<ColliderPtr> colliders;
  for (auto& mover : scene.movers) {
    setup.system->AddPushCollider(mover.collider);
    colliders.push_back(mover.collider);
  }
  setup.system->SetPushIteration(subSteps);
  Measure(state, setup, scene, Label("push", count, subSteps, dense, filter), filter,
          static_cast<double>(count) * (count - 1) / 2.0 * subSteps, [&] { setup.reference.PushPass(colliders, subSteps); });
}

// range: attackers (as many defenders), dense, filter
void BM_HitPass(benchmark::State& state) {
  const int half = static_cast<int>(state.range(0)) / 2;
  const bool dense = state.range(1) != 0;
  const bool filter = state.range(2) != 0;
  Setup setup(filter);
  Scene scene(2 * half, dense ? 8.0f : 1.0f, 7u);
  std::vector<ColliderPtr> attackers, defenders;
  for (int i = 0; i < 2 * half; ++i) {
    const auto& collider = scene.movers[static_cast<std::size_t>(i)].collider;
    if (i % 2 == 0) {
      setup.system->AddAtkCollider(collider);
      attackers.push_back(collider);
    } else {
      setup.system->AddDfdCollider(collider);
      defenders.push_back(collider);
    }
  }
  setup.system->SetPushIteration(0);
  Measure(state, setup, scene, Label("hit", 2 * half, 0, dense, filter), filter, static_cast<double>(half) * half,
          [&] { setup.reference.HitPass(attackers, defenders); });
}

BENCHMARK(BM_PushPass)->ArgsProduct({{100, 200, 500}, {1, 4}, {0, 1}, {0, 1}})->Apply(vemlo::bench::Interleaved);
BENCHMARK(BM_HitPass)->ArgsProduct({{100, 200, 500}, {0, 1}, {0, 1}})->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
