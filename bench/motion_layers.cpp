// 1,000 motion controllers against 1,000 animation controllers playing the same clip through their
// own states, one frame of each world interleaved in one run (the frame loop included on both sides).
//   OneLayer: each motion controller plays the clip on layer 0, its owner updating it every frame.
//             Target: at most 2× the animation controllers.
//   FiveLayers: each plays five layers, layers 1-4 masked at half weight, every layer cross-fading
//             to a new clip over 10 frames every 20 frames. Target: at most 8×.
//
//   build/release/bench/bench_motion_layers --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/RatioBench.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "engine/animation/AnimationController.h"
#include "foundation/timing/MasterDeltaTimeSystem.h"
#include "presentation/motion/MotionController.h"

namespace {

constexpr int kFigures = 1000;
constexpr float kFrame = 1.0f / 60.0f;

std::shared_ptr<engine::AnimationClip> Clip(const char* name, float reach) {
  auto clip = engine::AnimationClip::Create(name, 1.0f, true);
  clip->AddCurve("", engine::CurveProperty::LocalPosition,
                 engine::KeyframeCurve{{0.0f, {0, 0, 0}}, {0.5f, {reach, 1, 0}}, {1.0f, {0, 0, 0}}});
  clip->AddCurve("Arm", engine::CurveProperty::LocalPosition,
                 engine::KeyframeCurve{{0.0f, {1, 0, 0}}, {0.5f, {-1, 0, 0}}, {1.0f, {1, 0, 0}}});
  return clip;
}

// The owner: updates the master, then every controller; switches the layers' clips when asked.
class Owner : public engine::Component {
 public:
  engine::Ref<vemlo::MasterDeltaTimeSystem> master;
  // Held alive by their entities for the whole run; the owner walks them by plain pointer, as an
  // owner that keeps its figures would.
  std::vector<vemlo::MotionController*> motions;
  std::vector<std::shared_ptr<engine::AnimationClip>> clips;
  int layers = 1;
  int frame = 0;

 protected:
  void OnFrame() override {
    master->SystemUpdate();
    ++frame;
    const bool switch_clips = layers > 1 && frame % 20 == 0;
    for (auto* motion : motions) {
      auto& m = *motion;
      if (switch_clips)
        for (int layer = 0; layer < layers; ++layer)
          m.SetMotion(clips[static_cast<std::size_t>((frame / 20 + layer) % 2)], 10.0f, nullptr,
                      static_cast<std::uint32_t>(layer));
      m.UpdateMotionController();
    }
  }
};

void BM_MotionAgainstAnimation(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  const auto log = engine::Log::Capture();
  vemlo::MasterDeltaTimeSystem::ResetForTests();
  {
    const std::vector<std::shared_ptr<engine::AnimationClip>> clips{Clip("a", 2.0f), Clip("b", -2.0f)};
    engine::World ours;
    const auto owner_entity = ours.CreateEntity("Owner");
    const auto master = owner_entity->Add<vemlo::MasterDeltaTimeSystem>();
    master->SystemInitialize();
    const auto owner = owner_entity->Add<Owner>();
    owner->master = master;
    owner->clips = clips;
    owner->layers = layers;
    const auto mask = std::make_shared<engine::BodyMask>(engine::BodyMask{"Arm"});
    for (int i = 0; i < kFigures; ++i) {
      const auto figure = ours.CreateEntity("Figure");
      ours.CreateEntity("Arm", figure);
      figure->Add<engine::AnimationController>();
      const auto motion = figure->Add<vemlo::MotionController>();
      motion->InitializeMotionController();
      for (int layer = 0; layer < layers; ++layer) {
        motion->SetMotion(clips[static_cast<std::size_t>(layer % 2)], 10.0f, nullptr, static_cast<std::uint32_t>(layer));
        if (layer > 0) motion->SetLayerMask(static_cast<std::uint32_t>(layer), mask, 0.5f);
      }
      owner->motions.push_back(motion.Get().get());
    }

    engine::World reference;
    auto graph = std::make_shared<engine::ControllerGraph>();
    graph->AddState("Play", clips[0]);
    for (int i = 0; i < kFigures; ++i) {
      const auto figure = reference.CreateEntity("Figure");
      reference.CreateEntity("Arm", figure);
      figure->Add<engine::AnimationController>(graph);
    }
    ours.Step(kFrame);  // first frames: start-up callbacks out of the way
    reference.Step(kFrame);

    const double target = layers == 1 ? 2.0 : 8.0;
    vemlo::bench::RunInterleaved(state,
                                 {std::to_string(layers) + " layer(s): 1,000 motion / 1,000 animation controllers",
                                  vemlo::bench::RatioKind::Cost, target},
                                 [&] { ours.Step(kFrame); }, [&] { reference.Step(kFrame); });
  }
  vemlo::MasterDeltaTimeSystem::ResetForTests();
  engine::Log::Reset();
}
BENCHMARK(BM_MotionAgainstAnimation)->Arg(1)->Arg(5)->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
