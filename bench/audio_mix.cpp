// The software mixer's audio pass: one second of 48 kHz stereo, mixed in 60 frame-sized blocks,
// with 1, 32 and 256 looping players (pitch not 1, volumes fading every block, two groups whose
// volumes move too). Each iteration mixes the second and then runs a plain loop that sums as many
// samples of the same clips without resampling or gain, so the two sides are measured interleaved
// in one run. Reported: the share of real time the mix takes (target for 32 players: at most 1%),
// the ratio to the plain loop with its spread (target: at most 4x), and the heap allocations of the
// pass (target: none).
//
//   build/release/bench/bench_audio_mix --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/RatioBench.h"
#include "engine/World.h"
#include "engine/audio/ClipPlayer.h"
#include "engine/audio/ClipSynth.h"
#include "engine/audio/MixFormat.h"
#include "engine/audio/MixerAsset.h"
#include "engine/audio/SoftwareMixer.h"
#include "engine/audio/SoundListener.h"

namespace {

constexpr int kBlocks = 60;
constexpr int kBlockFrames = engine::mix::kOutputRate / kBlocks;  // 800

struct Scene {
  engine::World world;
  engine::SoftwareMixer& mixer = world.Service<engine::SoftwareMixer>();
  std::shared_ptr<engine::MixerAsset> mix = std::make_shared<engine::MixerAsset>();
  std::vector<std::shared_ptr<const engine::SoundClip>> clips;
  std::vector<engine::Ref<engine::ClipPlayer>> players;
  std::vector<std::size_t> plain_positions;
  std::vector<float> plain_out = std::vector<float>(2 * kBlockFrames, 0.0f);
  int block = 0;

  explicit Scene(int voices) {
    world.CreateEntity("Ears")->Add<engine::SoundListener>();
    mix->AddGroup("BGM", "Master", -3.0f);
    mix->AddGroup("SE");
    for (int i = 0; i < 8; ++i) {
      // 1.1 to 1.8 s each, so a block never wraps in the plain loop's simple reading.
      clips.push_back(engine::synth::Tone("tone", engine::synth::Waveform::Triangle, 220.0f + 55.0f * i, 1.1 + 0.1 * i, 0.2f));
    }
    for (int i = 0; i < voices; ++i) {
      engine::ClipPlayer::Settings settings;
      settings.clip = clips[static_cast<std::size_t>(i) % clips.size()];
      settings.pitch = 0.9f + 0.013f * static_cast<float>(i % 17);  // never exactly 1
      settings.loop = true;
      settings.volume = 0.5f;
      settings.output = mix->Group(i % 2 == 0 ? "BGM" : "SE");
      players.push_back(world.CreateEntity("Player")->Add<engine::ClipPlayer>(std::move(settings)));
      plain_positions.push_back(0);
    }
  }

  // The volumes a fading voice and a moving group would set between two passes.
  void Fade() {
    const float phase = static_cast<float>(block++) * 0.05f;
    for (std::size_t i = 0; i < players.size(); ++i)
      players[i]->SetVolume(0.5f + 0.4f * std::sin(phase + static_cast<float>(i)));
    mix->Group("SE")->SetVolumeDb(-6.0f + 3.0f * std::sin(phase));
  }

  void MixOneSecond() {
    for (int b = 0; b < kBlocks; ++b) {
      Fade();
      mixer.Mix(kBlockFrames);
    }
  }

  // As many samples, summed into a stereo block the same way, without resampling or gain.
  void PlainOneSecond() {
    for (int b = 0; b < kBlocks; ++b) {
      std::fill(plain_out.begin(), plain_out.end(), 0.0f);
      for (std::size_t v = 0; v < players.size(); ++v) {
        const auto& samples = clips[v % clips.size()]->Samples();
        std::size_t& at = plain_positions[v];
        if (at + kBlockFrames > samples.size()) at = 0;
        const float* in = samples.data() + at;
        float* out = plain_out.data();
        for (int k = 0; k < kBlockFrames; ++k) {
          out[2 * k] += in[k];
          out[2 * k + 1] += in[k];
        }
        at += kBlockFrames;
      }
      benchmark::DoNotOptimize(plain_out.data());
      benchmark::ClobberMemory();
    }
  }
};

void BM_MixOneSecond(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  Scene scene(voices);
  scene.MixOneSecond();  // the first pass, outside the measurement
  const auto allocations_before = vemlo::bench::AllocationsSoFar();
  scene.MixOneSecond();
  const auto allocations = vemlo::bench::AllocationsSoFar() - allocations_before;
  std::optional<double> target;
  if (voices == 32) target = 4.0;
  const auto result = vemlo::bench::RunInterleaved(
      state, {"mix one second, " + std::to_string(voices) + " players / plain summing loop", vemlo::bench::RatioKind::Cost, target},
      [&] { scene.MixOneSecond(); }, [&] { scene.PlainOneSecond(); });
  // One call mixes one second of output, so its time is the share of real time it takes.
  state.counters["realtime_%"] = 100.0 * result.ours_seconds_per_call;
  state.counters["allocs_per_s"] = static_cast<double>(allocations);
  if (voices == 32)
    vemlo::bench::Note("32 players take " + std::to_string(100.0 * result.ours_seconds_per_call) +
                       "% of real time (target at most 1%), with " + std::to_string(allocations) +
                       " heap allocations per second mixed (target 0)");
}

BENCHMARK(BM_MixOneSecond)->Arg(1)->Arg(32)->Arg(256)->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
