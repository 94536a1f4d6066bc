// A pooled play and return of an effect against cloning its template and destroying the clone, in
// one run, with 0 and 500 other effects' pools registered beside it. The effect: three particle
// children and an animator. Ours: VfxSystem::Play, ForceStop and the late update that returns it to
// its pool; the reference: Clone of the template into the scene and an immediate destroy of the
// clone. Target: ours costs at most 1/5 of the reference, with no heap allocation once warm (the
// counter `allocs_per_play`), however many other pools there are. What bounds it: a little over
// half of a play and return, by instruction count, is the engine switching the sub-object's eleven
// components on and off, which the effect's phases call for: one walk over its four entities each
// way, each component a few loads and a flag, the animator's hooks a slot in the animation pass.
// Placing the effect (from its parent's kept inverse world matrix) is about a tenth, and each pool
// is found by one hash look-up on play and one on return.
//
//   build/release/bench/bench_effects_pool --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/AllocationCounter.h"
#include "bench/RatioBench.h"
#include "engine/Clone.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "engine/animation/AnimationController.h"
#include "engine/particles/ParticleRenderer.h"
#include "engine/particles/ParticleSystem.h"
#include "presentation/effects/VfxSetup.h"
#include "presentation/effects/VfxSystem.h"

namespace {

constexpr double kTargetRatio = 0.2;

engine::Ref<engine::Entity> EffectTemplate(engine::World& world) {
  const auto root = world.CreateTemplate("BenchFx");
  auto graph = std::make_shared<engine::ControllerGraph>();
  graph->AddState("Play", engine::AnimationClip::Create("fx", 1.0f, false));
  root->Add<engine::AnimationController>(graph);
  for (const char* name : {"A", "B", "C"}) {
    const auto child = world.CreateEntity(name, root);
    engine::ParticleSettings settings;
    settings.bursts = {{0.0f, 8}};
    child->Add<engine::ParticleSystem>(settings);
    child->Add<engine::ParticleRenderer>();
  }
  return root;
}

void BM_PooledPlayAgainstClone(benchmark::State& state) {
  const auto log = engine::Log::Capture();
  vemlo::VfxSystem::ResetForTests();
  {
    engine::World world;
    const auto fx_template = EffectTemplate(world);
    const auto system = world.CreateEntity("Effects")->Add<vemlo::VfxSystem>();
    auto setup = std::make_shared<vemlo::VfxSetup>();
    setup->SetName("benchfx.vfx_setup");
    setup->m_Template = fx_template;
    setup->m_EndTemplate = fx_template;
    // Other effects' pools beside it: a play and a return find theirs by name among them.
    for (int i = 0; i < state.range(0); ++i) {
      auto other = std::make_shared<vemlo::VfxSetup>();
      other->SetName("other" + std::to_string(i) + ".vfx_setup");
      other->m_NumInitialLoad = 0;
      system->GenerateVfxPool(other);
    }
    system->GenerateVfxPool(setup);
    const auto parent = world.CreateEntity("Parent");

    const auto effects = system.Get();  // one handle look-up each side, not one per call
    const auto pooled = [&] {
      const auto vfx = effects->Play("benchfx", parent).Get();
      vfx->ForceStop();
      vfx->VfxLateUpdate();  // back to the pool
    };
    const auto cloned = [&] {
      const auto clone = engine::Clone(fx_template, parent);
      world.DestroyNow(clone);
    };
    for (int i = 0; i < 100; ++i) pooled();  // warm
    const auto before = vemlo::bench::AllocationsSoFar();
    constexpr int kCounted = 1000;
    for (int i = 0; i < kCounted; ++i) pooled();
    const double allocations = static_cast<double>(vemlo::bench::AllocationsSoFar() - before) / kCounted;

    vemlo::bench::RunInterleaved(state,
                                 {"pooled play and return / clone and destroy, " + std::to_string(state.range(0)) +
                                      " other pools",
                                  vemlo::bench::RatioKind::Cost, kTargetRatio},
                                 pooled, cloned);
    state.counters["allocs_per_play"] = allocations;
    vemlo::bench::Note("allocations per pooled play and return, once warm: " + std::to_string(allocations) + " (target 0)");
  }
  vemlo::VfxSystem::ResetForTests();
  engine::Log::Reset();
}
BENCHMARK(BM_PooledPlayAgainstClone)->Arg(0)->Arg(500)->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
