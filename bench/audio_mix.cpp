// The software mixer's audio pass: one second of 48 kHz stereo, mixed in 60 frame-sized blocks,
// with 1, 32 and 256 looping players (pitch not 1, volumes fading every block, two groups whose
// volumes move too), against two references that mix as many samples of the same clips:
//   a correct plain mix: the least a correct mix of this scene does, written as plain scalar loops:
//     each player resampled by linear interpolation at a 32.32 fixed-point step (looping), times a
//     gain ramp across the block, summed into its group; each group folded into Master with its own
//     ramp and Master into the output with its; the output clipped to 16 bits. Target for 32 and
//     256 players: at most 0.6 of its time (a vectorised mix should beat a scalar one).
//   a plain summing loop: the same samples added without resampling, gain or groups, for
//     information.
// Each round mixes the second with both sides, alternating which goes first. The correct plain mix
// keeps its own positions and gains and follows the same volumes; its 16-bit output is checked
// against the mixer's before the timed rounds and, where it is the reference, after them. Reported: the share of real time the mix takes
// (target for 32 players: at most 1%), the ratios with their spread, and the heap allocations of a
// second mixed by each side (target: none).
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
#include <span>
#include <string>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/RatioBench.h"
#include "engine/World.h"
#include "engine/audio/ClipPlayer.h"
#include "engine/audio/ClipSynth.h"
#include "engine/audio/Decibels.h"
#include "engine/audio/MixFormat.h"
#include "engine/audio/MixerAsset.h"
#include "engine/audio/SoftwareMixer.h"
#include "engine/audio/SoundListener.h"

namespace {

constexpr int kBlocks = 60;
constexpr int kBlockFrames = engine::mix::kOutputRate / kBlocks;  // 800

// The volumes of the scene at a block: a fading voice and a moving group.
float VoiceVolume(int block, std::size_t voice) {
  return 0.5f + 0.4f * std::sin(static_cast<float>(block) * 0.05f + static_cast<float>(voice));
}
float SeVolumeDb(int block) { return -6.0f + 3.0f * std::sin(static_cast<float>(block) * 0.05f); }
constexpr float kBgmVolumeDb = -3.0f;

// The least a correct mix of the scene does, in plain scalar loops over whole blocks.
class PlainMix {
 public:
  struct Voice {
    const engine::SoundClip* clip;
    int group;             // 0 BGM, 1 SE
    std::uint64_t position;  // clip frames, 32.32
    std::uint64_t step;
    float gain;  // reached at the end of the last block
  };

  void Add(const engine::SoundClip& clip, int group, float pitch, float volume) {
    const double step = static_cast<double>(pitch) * clip.SampleRate() / engine::mix::kOutputRate;
    voices_.push_back({&clip, group, 0, static_cast<std::uint64_t>(std::llround(std::ldexp(step, 32))), volume});
  }

  void Block(int block) {
    std::fill(bus_[0].begin(), bus_[0].end(), 0.0f);
    std::fill(bus_[1].begin(), bus_[1].end(), 0.0f);
    constexpr float kPerFrame = 1.0f / kBlockFrames;
    for (std::size_t v = 0; v < voices_.size(); ++v) {
      Voice& voice = voices_[v];
      const float* in = voice.clip->Samples().data();
      const auto frames = static_cast<std::uint64_t>(voice.clip->Frames());
      const std::uint64_t end = frames << 32;
      const float target = VoiceVolume(block, v);
      const float ramp = (target - voice.gain) * kPerFrame;
      float* out = bus_[static_cast<std::size_t>(voice.group)].data();
      std::uint64_t position = voice.position;
      for (int k = 0; k < kBlockFrames; ++k) {
        const auto at = static_cast<std::size_t>(position >> 32);
        const float a = in[at];
        const float b = at + 1 < frames ? in[at + 1] : in[0];  // looping
        const float fraction = static_cast<float>(static_cast<std::uint32_t>(position) >> 8) * (1.0f / 16777216.0f);
        const float value = (a + (b - a) * fraction) * (voice.gain + ramp * static_cast<float>(k + 1));
        out[2 * k] += value;
        out[2 * k + 1] += value;
        position += voice.step;
        if (position >= end) position -= end;
      }
      voice.position = position;
      voice.gain = target;
    }
    // BGM and SE into Master, Master into the output: each with its ramp.
    std::fill(master_.begin(), master_.end(), 0.0f);
    const float targets[2] = {engine::decibels::ToGain(kBgmVolumeDb), engine::decibels::ToGain(SeVolumeDb(block))};
    for (int g = 0; g < 2; ++g) {
      const float ramp = (targets[g] - group_gain_[g]) * kPerFrame;
      for (int k = 0; k < kBlockFrames; ++k) {
        const float gain = group_gain_[g] + ramp * static_cast<float>(k + 1);
        master_[2 * k] += bus_[g][2 * k] * gain;
        master_[2 * k + 1] += bus_[g][2 * k + 1] * gain;
      }
      group_gain_[g] = targets[g];
    }
    for (int i = 0; i < 2 * kBlockFrames; ++i) {
      const float sample = std::clamp(master_[i] * master_gain_, -1.0f, 1.0f) * 32767.0f;
      pcm_[i] = static_cast<std::int16_t>(static_cast<int>(sample + (sample < 0.0f ? -0.5f : 0.5f)));
    }
  }

  [[nodiscard]] const std::vector<std::int16_t>& Pcm() const noexcept { return pcm_; }

 private:
  std::vector<Voice> voices_;
  std::vector<float> bus_[2] = {std::vector<float>(2 * kBlockFrames), std::vector<float>(2 * kBlockFrames)};
  std::vector<float> master_ = std::vector<float>(2 * kBlockFrames);
  std::vector<std::int16_t> pcm_ = std::vector<std::int16_t>(2 * kBlockFrames);
  float group_gain_[2] = {engine::decibels::ToGain(kBgmVolumeDb), engine::decibels::ToGain(SeVolumeDb(0))};
  float master_gain_ = 1.0f;
};

struct Scene {
  engine::World world;
  engine::SoftwareMixer& mixer = world.Service<engine::SoftwareMixer>();
  std::shared_ptr<engine::MixerAsset> mix = std::make_shared<engine::MixerAsset>();
  std::vector<std::shared_ptr<const engine::SoundClip>> clips;
  std::vector<engine::Ref<engine::ClipPlayer>> players;
  std::vector<std::size_t> plain_positions;
  std::vector<float> plain_out = std::vector<float>(2 * kBlockFrames, 0.0f);
  PlainMix correct;
  int block = 0;          // of the mixer
  int correct_block = 0;  // of the correct plain mix
  std::vector<float> heard;  // the mixer's last block, when tapped

  explicit Scene(int voices) {
    world.CreateEntity("Ears")->Add<engine::SoundListener>();
    mix->AddGroup("BGM", "Master", kBgmVolumeDb);
    mix->AddGroup("SE", "Master", SeVolumeDb(0));
    for (int i = 0; i < 8; ++i) {
      // 1.1 to 1.8 s each, so a block never wraps in the plain loop's simple reading.
      clips.push_back(engine::synth::Tone("tone", engine::synth::Waveform::Triangle, 220.0f + 55.0f * i, 1.1 + 0.1 * i, 0.2f));
    }
    for (int i = 0; i < voices; ++i) {
      engine::ClipPlayer::Settings settings;
      settings.clip = clips[static_cast<std::size_t>(i) % clips.size()];
      settings.pitch = 0.9f + 0.013f * static_cast<float>(i % 17);  // never exactly 1
      settings.loop = true;
      settings.volume = VoiceVolume(0, static_cast<std::size_t>(i));
      settings.output = mix->Group(i % 2 == 0 ? "BGM" : "SE");
      correct.Add(*settings.clip, i % 2, settings.pitch, settings.volume);
      players.push_back(world.CreateEntity("Player")->Add<engine::ClipPlayer>(std::move(settings)));
      plain_positions.push_back(0);
    }
  }

  // The volumes a fading voice and a moving group would set between two passes.
  void Fade() {
    ++block;
    for (std::size_t i = 0; i < players.size(); ++i) players[i]->SetVolume(VoiceVolume(block, i));
    mix->Group("SE")->SetVolumeDb(SeVolumeDb(block));
  }

  void MixOneSecond() {
    for (int b = 0; b < kBlocks; ++b) {
      Fade();
      mixer.Mix(kBlockFrames);
    }
  }

  void CorrectOneSecond() {
    for (int b = 0; b < kBlocks; ++b) {
      correct.Block(++correct_block);
      benchmark::DoNotOptimize(correct.Pcm().data());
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

  // One more second on the mixer and on the correct plain mix, which must be at the same block: the
  // largest difference of their last blocks, in 16-bit steps.
  [[nodiscard]] int Difference() {
    mixer.SetOutputTap([this](std::span<const float> samples) {
      heard.insert(heard.end(), samples.begin(), samples.end());
      if (heard.size() > 2 * kBlockFrames) heard.erase(heard.begin(), heard.end() - 2 * kBlockFrames);
    });
    MixOneSecond();
    mixer.SetOutputTap(nullptr);
    CorrectOneSecond();
    if (block != correct_block || heard.size() != 2 * kBlockFrames) return 1 << 16;
    int largest = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
      const auto ours = static_cast<int>(std::lround(std::clamp(heard[i], -1.0f, 1.0f) * 32767.0f));
      largest = std::max(largest, std::abs(ours - correct.Pcm()[i]));
    }
    return largest;
  }
};

enum class Reference { Correct, Plain };

void Mixes(benchmark::State& state, Reference reference) {
  const int voices = static_cast<int>(state.range(0));
  Scene scene(voices);
  // The first block of a start plays at the volume set: the same start for both.
  if (const int difference = scene.Difference(); difference > 1) {
    state.SkipWithError(("the mixer and the correct plain mix differ by " + std::to_string(difference) +
                         " steps of 16 bits before the run").c_str());
    return;
  }
  const auto allocations_before = vemlo::bench::AllocationsSoFar();
  scene.MixOneSecond();
  const auto allocations = vemlo::bench::AllocationsSoFar() - allocations_before;
  const auto correct_before = vemlo::bench::AllocationsSoFar();
  scene.CorrectOneSecond();
  const auto correct_allocations = vemlo::bench::AllocationsSoFar() - correct_before;
  const bool correct = reference == Reference::Correct;
  std::optional<double> target;
  if (correct && voices >= 32) target = 0.6;
  const auto result = vemlo::bench::RunInterleaved(
      state,
      {"mix one second, " + std::to_string(voices) + " players / " + (correct ? "correct plain mix" : "plain summing loop"),
       vemlo::bench::RatioKind::Cost, target},
      [&] { scene.MixOneSecond(); },
      [&] {
        if (correct)
          scene.CorrectOneSecond();
        else
          scene.PlainOneSecond();
      });
  const int difference = correct ? scene.Difference() : 0;
  if (difference > 1) {
    state.SkipWithError(("the mixer and the correct plain mix differ by " + std::to_string(difference) +
                         " steps of 16 bits after the run").c_str());
    return;
  }
  if (correct) state.counters["differ_16bit"] = difference;
  // One call mixes one second of output, so its time is the share of real time it takes.
  state.counters["realtime_%"] = 100.0 * result.ours_seconds_per_call;
  state.counters["allocs_per_s"] = static_cast<double>(allocations);
  state.counters["ref_allocs_per_s"] = static_cast<double>(correct_allocations);
  if (voices == 32 && correct)
    vemlo::bench::Note("32 players take " + std::to_string(100.0 * result.ours_seconds_per_call) +
                       "% of real time (target at most 1%), with " + std::to_string(allocations) +
                       " heap allocations per second mixed (target 0; the correct plain mix " +
                       std::to_string(correct_allocations) + ")");
}

void BM_MixOneSecond(benchmark::State& state) { Mixes(state, Reference::Correct); }
void BM_MixOneSecondPlain(benchmark::State& state) { Mixes(state, Reference::Plain); }

BENCHMARK(BM_MixOneSecond)->Arg(1)->Arg(32)->Arg(256)->Apply(vemlo::bench::Interleaved);
BENCHMARK(BM_MixOneSecondPlain)->Arg(1)->Arg(32)->Arg(256)->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
