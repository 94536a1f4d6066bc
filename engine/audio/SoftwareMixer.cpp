#include "engine/audio/SoftwareMixer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/audio/ClipPlayer.h"
#include "engine/audio/MixFormat.h"
#include "engine/audio/MixerAsset.h"
#include "engine/audio/SoundClip.h"
#include "engine/audio/SoundListener.h"
#include "engine/audio/WavFile.h"

namespace engine {

namespace {

constexpr std::size_t kChunkSamples = static_cast<std::size_t>(mix::kChunkFrames * mix::kOutputChannels);
constexpr std::uint32_t kFullScaleBits = 0x3F800000u;    // 1.0f
constexpr std::uint32_t kHalfBits = 0x3F000000u;         // 0.5f

// Clip frames per output frame, in 32.32 fixed point: exact for the ratios that matter (pitch 1 or
// 2 at 48 kHz), and a position that never loses precision however long a clip plays. The pitch
// bounds of ClipPlayer keep it from about 2^19 (2^-10 at 8 kHz) to 2^44 (2^10 at 192 kHz): never 0,
// and a chunk's advance far inside 64 bits.
std::uint64_t FixedStep(float pitch, int clip_rate) {
  const double step = static_cast<double>(pitch) * clip_rate / mix::kOutputRate;
  return static_cast<std::uint64_t>(std::llround(std::ldexp(step, 32)));
}

// A gain moving in a straight line across a block: at the block's frame j it is base + step x (j + 1).
// Each frame's gain is reckoned from its index, not added up frame by frame, so rounding does not
// pile up and no frame waits for the one before. From(first) starts a loop at a block frame; the
// loop then counts its frames in 32-bit integers, which convert to floats on vectors.
struct Ramp {
  float base;
  float step;
  [[nodiscard]] float At(std::int64_t frame) const noexcept { return base + step * static_cast<float>(frame + 1); }
  // The gain at frame first + i, for a loop over i.
  [[nodiscard]] Ramp From(std::int64_t first) const noexcept { return {At(first), step}; }
  [[nodiscard]] float Plus(int i) const noexcept { return base + step * static_cast<float>(i); }
};

// Four floats or integers as one vector value (GCC and Clang lower these to the machine's vectors,
// or to plain code where it has none).
using Float2 = float __attribute__((vector_size(8)));
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
using UInt4 = std::uint32_t __attribute__((vector_size(16)));

// The interpolation weight of a 32.32 position: its fraction to the 24 bits a float holds.
constexpr float kFractionScale = 1.0f / 16777216.0f;  // 2^-24
// One frame's share of the de-click window.
constexpr float kDeclickScale = 1.0f / static_cast<float>(mix::kDeclickFrames);
inline std::int32_t FractionBits(std::uint64_t position) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(position) >> 8);
}
inline float Fraction(std::uint64_t position) { return static_cast<float>(FractionBits(position)) * kFractionScale; }

// Frames whose next clip frame lies inside the clip, so neither read needs a check, added into the
// stereo output with the gain ramp; `first` is the block frame of the first one. Mono clips go four
// frames at a time and stereo clips two, each position reckoned from its own index so no frame
// waits for the one before.
void RunMono(const float* clip, float* out, int count, std::uint64_t& position, std::uint64_t step, Ramp gain,
             std::int64_t first) {
  const std::uint64_t start = position;
  const Ramp ramp = gain.From(first);
  const Float4 lanes = {0.0f, 1.0f, 2.0f, 3.0f};
  // The low 32 bits of the four positions (their fractions) step on together in one vector.
  const auto low_step = static_cast<std::uint32_t>(step);
  const auto low_start = static_cast<std::uint32_t>(start);
  UInt4 low = {low_start, low_start + low_step, low_start + 2 * low_step, low_start + 3 * low_step};
  const std::uint32_t low_advance = 4 * low_step;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const std::uint64_t p0 = start + step * static_cast<std::uint64_t>(i);
    // Each frame's two neighbours are one 8-byte read; the pairs are then sorted into a's and b's.
    Float2 pair0, pair1, pair2, pair3;
    std::memcpy(&pair0, clip + (p0 >> 32), sizeof pair0);
    std::memcpy(&pair1, clip + ((p0 + step) >> 32), sizeof pair1);
    std::memcpy(&pair2, clip + ((p0 + 2 * step) >> 32), sizeof pair2);
    std::memcpy(&pair3, clip + ((p0 + 3 * step) >> 32), sizeof pair3);
    const Float4 pairs01 = __builtin_shufflevector(pair0, pair1, 0, 1, 2, 3);
    const Float4 pairs23 = __builtin_shufflevector(pair2, pair3, 0, 1, 2, 3);
    const Float4 a = __builtin_shufflevector(pairs01, pairs23, 0, 2, 4, 6);
    const Float4 b = __builtin_shufflevector(pairs01, pairs23, 1, 3, 5, 7);
    // Below 2^24 after the shift, so the signed conversion (one machine step) is exact.
    const Float4 fraction = __builtin_convertvector(std::bit_cast<Int4>(low >> 8), Float4) * kFractionScale;
    low += low_advance;
    const Float4 g = ramp.base + ramp.step * (static_cast<float>(i) + lanes);
    const Float4 value = (a + (b - a) * fraction) * g;
    Float4 left_right_01, left_right_23;
    std::memcpy(&left_right_01, out + 2 * i, sizeof left_right_01);
    std::memcpy(&left_right_23, out + 2 * i + 4, sizeof left_right_23);
    left_right_01 += __builtin_shufflevector(value, value, 0, 0, 1, 1);
    left_right_23 += __builtin_shufflevector(value, value, 2, 2, 3, 3);
    std::memcpy(out + 2 * i, &left_right_01, sizeof left_right_01);
    std::memcpy(out + 2 * i + 4, &left_right_23, sizeof left_right_23);
  }
  for (; i < count; ++i) {
    const std::uint64_t pos = start + step * static_cast<std::uint64_t>(i);
    const std::size_t at = static_cast<std::size_t>(pos >> 32);
    const float value = (clip[at] + (clip[at + 1] - clip[at]) * Fraction(pos)) * ramp.Plus(i);
    out[2 * i] += value;
    out[2 * i + 1] += value;
  }
  position = start + step * static_cast<std::uint64_t>(count);
}

void RunStereo(const float* clip, float* out, int count, std::uint64_t& position, std::uint64_t step, Ramp gain,
               std::int64_t first) {
  const std::uint64_t start = position;
  const Ramp ramp = gain.From(first);
  const Float4 lanes = {0.0f, 0.0f, 1.0f, 1.0f};
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    const std::uint64_t p0 = start + step * static_cast<std::uint64_t>(i);
    const std::uint64_t p1 = p0 + step;
    const std::size_t a0 = 2 * static_cast<std::size_t>(p0 >> 32), a1 = 2 * static_cast<std::size_t>(p1 >> 32);
    const Float4 a = {clip[a0], clip[a0 + 1], clip[a1], clip[a1 + 1]};
    const Float4 b = {clip[a0 + 2], clip[a0 + 3], clip[a1 + 2], clip[a1 + 3]};
    const Int4 bits = {FractionBits(p0), FractionBits(p0), FractionBits(p1), FractionBits(p1)};
    const Float4 g = ramp.base + ramp.step * (static_cast<float>(i) + lanes);
    const Float4 value = (a + (b - a) * (__builtin_convertvector(bits, Float4) * kFractionScale)) * g;
    Float4 sum;
    std::memcpy(&sum, out + 2 * i, sizeof sum);
    sum += value;
    std::memcpy(out + 2 * i, &sum, sizeof sum);
  }
  for (; i < count; ++i) {
    const std::uint64_t pos = start + step * static_cast<std::uint64_t>(i);
    const std::size_t at = 2 * static_cast<std::size_t>(pos >> 32);
    const float fraction = Fraction(pos);
    const float g = ramp.Plus(i);
    out[2 * i] += (clip[at] + (clip[at + 2] - clip[at]) * fraction) * g;
    out[2 * i + 1] += (clip[at + 1] + (clip[at + 3] - clip[at + 1]) * fraction) * g;
  }
  position = start + step * static_cast<std::uint64_t>(count);
}

// Plays `count` frames of a clip from `position` into the stereo `out`, with the gain ramp `gain`
// reckoned from its frame `first`; the position moves on (and wraps when the clip loops). False
// once a clip that does not loop has ended: the rest of the span stays silent.
bool RenderSpan(const SoundClip& clip, bool loop, std::uint64_t& position, std::uint64_t step, float* out, int count,
                Ramp gain, std::int64_t first) {
  const float* data = clip.Samples().data();
  const bool stereo = clip.Channels() == 2;
  const auto clip_frames = static_cast<std::uint64_t>(clip.Frames());
  const std::uint64_t end = clip_frames << 32;
  const std::uint64_t last = clip_frames > 0 ? (clip_frames - 1) << 32 : 0;
  int done = 0;
  while (done < count) {
    if (position >= end) {
      if (!loop || end == 0) return false;
      position %= end;
    }
    float* at = out + 2 * static_cast<std::size_t>(done);
    if (position < last) {
      const std::uint64_t run = std::min<std::uint64_t>((last - position + step - 1) / step,
                                                        static_cast<std::uint64_t>(count - done));
      if (stereo)
        RunStereo(data, at, static_cast<int>(run), position, step, gain, first + done);
      else
        RunMono(data, at, static_cast<int>(run), position, step, gain, first + done);
      done += static_cast<int>(run);
      continue;
    }
    // The last clip frame leads into the first when looping, into silence otherwise.
    const int channels = clip.Channels();
    const std::size_t frame = static_cast<std::size_t>(position >> 32) * static_cast<std::size_t>(channels);
    const float fraction = Fraction(position);
    const float g = gain.At(first + done);
    for (int c = 0; c < 2; ++c) {
      const int channel = stereo ? c : 0;
      const float a = data[frame + static_cast<std::size_t>(channel)];
      const float b = loop ? data[channel] : 0.0f;
      at[c] += (a + (b - a) * fraction) * g;
    }
    position += step;
    ++done;
  }
  // A clip that ended with the span has finished (or begun again) now, not at the next one.
  if (position >= end) {
    if (!loop || end == 0) return false;
    position %= end;
  }
  return true;
}

// A group's chunk through its gain ramp into its parent (or the output), measured on the way: the
// peak compares magnitudes by their bits (for floats of one sign the bit patterns order like the
// values, and integer maxima run on vectors where float ones may not) and the squares are summed in
// four lanes. Two stereo frames at a time.
void FoldAndMeasure(const float* bus, float* into, int frames, Ramp ramp, float& peak, double& sum_of_squares) {
  const Float4 lanes = {0.0f, 0.0f, 1.0f, 1.0f};
  const Int4 magnitude_mask = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
  Int4 peaks = {0, 0, 0, 0};
  Float4 sums = {0.0f, 0.0f, 0.0f, 0.0f};
  int f = 0;
  for (; f + 2 <= frames; f += 2) {
    Float4 x, sum;
    std::memcpy(&x, bus + 2 * f, sizeof x);
    std::memcpy(&sum, into + 2 * f, sizeof sum);
    x *= ramp.base + ramp.step * (static_cast<float>(f) + lanes);
    sum += x;
    std::memcpy(into + 2 * f, &sum, sizeof sum);
    const Int4 magnitude = std::bit_cast<Int4>(x) & magnitude_mask;
    peaks = magnitude > peaks ? magnitude : peaks;
    sums += x * x;
  }
  float tail_peak = 0.0f;
  for (; f < frames; ++f) {
    const float g = ramp.Plus(f);
    for (int c = 0; c < 2; ++c) {
      const float x = bus[2 * f + c] * g;
      into[2 * f + c] += x;
      tail_peak = std::max(tail_peak, std::fabs(x));
      sum_of_squares += x * x;
    }
  }
  peak = std::max(peak, tail_peak);
  for (int lane = 0; lane < 4; ++lane) {
    peak = std::max(peak, std::bit_cast<float>(peaks[lane]));
    sum_of_squares += sums[lane];
  }
}

}  // namespace

SoftwareMixer::SoftwareMixer(World& world)
    : world_(world),
      direct_bus_(kChunkSamples, 0.0f),
      discard_bus_(kChunkSamples, 0.0f),
      output_(kChunkSamples, 0.0f),
      pcm_(kChunkSamples, 0) {
  pass_ = world_.AddPass(FramePhase::Audio, [this] { RunPass(); });
}

SoftwareMixer::~SoftwareMixer() {
  world_.RemovePass(pass_);
  // Players and listeners left when their components were disabled; a world's teardown disables
  // every component before its services go.
  try {
    StopRecording();
  } catch (...) {
    Log::Error("The sound recording could not be completed when the mixer closed.");
  }
}

double SoftwareMixer::DspTime() const noexcept {
  return static_cast<double>(mixed_frames_) / mix::kOutputRate;
}

std::int64_t SoftwareMixer::FrameAt(double dsp_seconds) noexcept {
  return static_cast<std::int64_t>(std::llround(dsp_seconds * mix::kOutputRate));
}

void SoftwareMixer::Join(ClipPlayer& player) {
  if (std::find(players_.begin(), players_.end(), &player) == players_.end()) players_.push_back(&player);
}

void SoftwareMixer::Leave(const ClipPlayer& player) noexcept { std::erase(players_, &player); }

void SoftwareMixer::Join(SoundListener& listener) {
  if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end()) listeners_.push_back(&listener);
}

void SoftwareMixer::Leave(const SoundListener& listener) noexcept { std::erase(listeners_, &listener); }

SoundListener* SoftwareMixer::HearingListener() const noexcept {
  return listeners_.empty() ? nullptr : listeners_.front();
}

void SoftwareMixer::Attach(const std::shared_ptr<MixerAsset>& mixer) {
  if (!mixer || mixer->IsDestroyed()) return;
  const auto same = [&](const Attached& attached) { return attached.mixer == mixer; };
  if (std::none_of(mixers_.begin(), mixers_.end(), same)) mixers_.push_back({mixer, -1});
}

void SoftwareMixer::RecordTo(const std::filesystem::path& file) {
  StopRecording();
  recorder_ = std::make_unique<WavWriter>(file, mix::kOutputRate, mix::kOutputChannels);
}

void SoftwareMixer::StopRecording() {
  if (!recorder_) return;
  const auto recorder = std::move(recorder_);
  recorder->Close();
}

void SoftwareMixer::RunPass() {
  pending_frames_ += static_cast<double>(world_.GetTime().UnscaledStep()) * mix::kOutputRate;
  const double whole = std::floor(pending_frames_);
  pending_frames_ -= whole;
  Mix(static_cast<std::int64_t>(whole));
}

void SoftwareMixer::CheckListeners() {
  ListenerProblem problem = ListenerProblem::None;
  if (listeners_.empty() && !players_.empty()) problem = ListenerProblem::NoListener;
  if (listeners_.size() > 1) problem = ListenerProblem::Several;
  if (problem == reported_) return;
  reported_ = problem;
  if (problem == ListenerProblem::NoListener) {
    Log::Warning("No sound listener is enabled: the mix is silent.");
  } else if (problem == ListenerProblem::Several) {
    Log::Warning(std::to_string(listeners_.size()) + " sound listeners are enabled: only the first, on " +
                 QuoteForLog(listeners_.front()->GetEntity().Path()) + ", hears.");
  }
}

void SoftwareMixer::Mix(std::int64_t frames) {
  if (frames <= 0) return;
  // A mixer destroyed since the last pass starts its fade; one whose fade has ended goes.
  std::erase_if(mixers_, [](const Attached& attached) { return attached.closing >= mix::kDeclickFrames; });
  for (Attached& attached : mixers_)
    if (attached.closing < 0 && attached.mixer->IsDestroyed()) attached.closing = 0;
  CheckListeners();
  const bool audible = !listeners_.empty();
  BeginBlock(frames);
  for (std::int64_t done = 0; done < frames;) {
    const int chunk = static_cast<int>(std::min<std::int64_t>(frames - done, mix::kChunkFrames));
    MixChunk(chunk, audible);
    done += chunk;
    mixed_frames_ += chunk;
  }
  EndBlock();
}

void SoftwareMixer::BeginBlock(std::int64_t frames) {
  block_start_ = mixed_frames_;
  const float per_frame = 1.0f / static_cast<float>(frames);
  for (ClipPlayer* player : players_) {
    player->gain_base_ = player->applied_gain_;
    player->gain_step_ = (player->volume_ - player->applied_gain_) * per_frame;
    if (player->clip_) player->step_ = FixedStep(player->pitch_, player->clip_->SampleRate());
  }
  for (const Attached& attached : mixers_) {
    for (const auto& group : attached.mixer->groups_) {
      group->gain_base_ = group->applied_gain_;
      // A closing mixer holds the gains last heard: its fade is the only change.
      group->gain_step_ = attached.closing < 0 ? (group->Gain() - group->applied_gain_) * per_frame : 0.0f;
      group->block_levels_ = {};
    }
  }
}

void SoftwareMixer::EndBlock() {
  // The ramps end on their targets exactly, whatever the rounding along the way.
  for (ClipPlayer* player : players_)
    if (player->state_ == ClipPlayer::State::Sounding) player->applied_gain_ = player->volume_;
  for (const Attached& attached : mixers_) {
    for (const auto& group : attached.mixer->groups_) {
      if (attached.closing < 0) group->applied_gain_ = group->Gain();
      group->meter_ = group->block_levels_.Reading();
      group->held_levels_.Add(group->block_levels_);
    }
  }
}

float* SoftwareMixer::BusOf(const std::shared_ptr<MixerGroup>& output, bool audible) {
  if (!audible) return discard_bus_.data();
  if (!output) return direct_bus_.data();
  // A group of a destroyed mixer leads nowhere, once its fade has ended.
  const MixerAsset& mixer = output->Mixer();
  return !mixer.IsDestroyed() || IsClosing(mixer) ? output->bus_.data() : discard_bus_.data();
}

bool SoftwareMixer::IsClosing(const MixerAsset& mixer) const noexcept {
  for (const Attached& attached : mixers_)
    if (attached.mixer.get() == &mixer) return attached.closing >= 0 && attached.closing < mix::kDeclickFrames;
  return false;
}

void SoftwareMixer::MixChunk(int frames, bool audible) {
  const std::size_t samples = static_cast<std::size_t>(frames) * mix::kOutputChannels;
  std::fill_n(direct_bus_.begin(), samples, 0.0f);
  std::fill_n(discard_bus_.begin(), samples, 0.0f);
  for (const Attached& attached : mixers_)
    for (const auto& group : attached.mixer->groups_) std::fill_n(group->bus_.begin(), samples, 0.0f);

  for (ClipPlayer* player : players_) RenderPlayer(*player, BusOf(player->output_, audible), frames);
  RenderTails(frames, audible);

  std::copy_n(direct_bus_.begin(), samples, output_.begin());
  for (Attached& attached : mixers_) FoldGroups(attached, frames);
  WriteOutput(frames);
}

void SoftwareMixer::RenderPlayer(ClipPlayer& player, float* bus, int frames) {
  int done = 0;
  if (player.state_ == ClipPlayer::State::Scheduled) {
    const std::int64_t chunk_start = mixed_frames_;
    if (player.start_frame_ >= chunk_start + frames) return;
    done = static_cast<int>(std::max<std::int64_t>(0, player.start_frame_ - chunk_start));
    player.state_ = ClipPlayer::State::Sounding;
    player.position_ = 0;
    player.gain_base_ = player.volume_;  // the onset plays at the volume set, not ramped in from before
    player.gain_step_ = 0.0f;
  }
  if (player.state_ != ClipPlayer::State::Sounding) return;

  const Ramp gain{player.gain_base_, player.gain_step_};
  const std::int64_t chunk_in_block = mixed_frames_ - block_start_;
  std::uint64_t position = player.position_;
  while (done < frames) {
    int count = frames - done;
    Ramp span = gain;
    std::int64_t first = chunk_in_block + done;
    if (player.rise_left_ > 0) {
      // Fading in after a resume: the block's gain times (k + 1) / window at frame k of the window,
      // drawn as a straight line across this span (exact while the volume holds still).
      count = std::min(count, player.rise_left_);
      const int k = mix::kDeclickFrames - player.rise_left_;
      const float from = gain.At(first) * static_cast<float>(k + 1) * kDeclickScale;
      const float to = gain.At(first + count - 1) * static_cast<float>(k + count) * kDeclickScale;
      const float step = count > 1 ? (to - from) / static_cast<float>(count - 1) : 0.0f;
      span = Ramp{from - step, step};
      first = 0;
      player.rise_left_ -= count;
    }
    if (!RenderSpan(*player.clip_, player.loop_, position, player.step_, bus + 2 * static_cast<std::size_t>(done), count,
                    span, first)) {
      player.state_ = ClipPlayer::State::Stopped;
      player.position_ = 0;
      player.rise_left_ = 0;
      return;
    }
    done += count;
  }
  player.position_ = position;
}

void SoftwareMixer::FadeOut(const ClipPlayer& player) noexcept {
  if (!player.clip_) return;
  // The gain it was heard at last: where the last block's ramp ended, times the fade-in if one runs.
  const float rise = static_cast<float>(mix::kDeclickFrames - player.rise_left_) * kDeclickScale;
  const float gain = player.applied_gain_ * rise;
  if (!(gain > 0.0f)) return;
  try {
    tails_.push_back(Tail{player.clip_, player.output_, player.position_, player.step_, player.loop_, gain, 0});
  } catch (const std::bad_alloc&) {
    // Without the memory for its tail the sound is cut where it is, as it would be without one.
  }
}

void SoftwareMixer::RenderTails(int frames, bool audible) {
  for (Tail& tail : tails_) {
    const int count = std::min(frames, mix::kDeclickFrames - tail.played);
    // From the gain it was heard at, one window's share lower each frame, to 0 at the window's end.
    const Ramp fade{tail.gain, -tail.gain * kDeclickScale};
    const bool goes_on =
        RenderSpan(*tail.clip, tail.loop, tail.position, tail.step, BusOf(tail.output, audible), count, fade, tail.played);
    tail.played = goes_on ? tail.played + count : mix::kDeclickFrames;
  }
  std::erase_if(tails_, [](const Tail& tail) { return tail.played >= mix::kDeclickFrames; });
}

void SoftwareMixer::FoldGroups(Attached& attached, int frames) {
  MixerAsset& mixer = *attached.mixer;
  const std::int64_t chunk_in_block = mixed_frames_ - block_start_;
  // Children come after their parents, so walking backwards folds every child before its parent.
  for (auto it = mixer.groups_.rbegin(); it != mixer.groups_.rend(); ++it) {
    MixerGroup& group = **it;
    float* into = group.parent_ ? group.parent_->bus_.data() : output_.data();
    Ramp ramp = Ramp{group.gain_base_, group.gain_step_}.From(chunk_in_block);
    int count = frames;
    if (!group.parent_ && attached.closing >= 0) {
      // Master of a destroyed mixer: from the gain last heard, one window's share lower each frame,
      // to silence at the window's end, as a cut sound's tail falls.
      ramp = Ramp{group.gain_base_, -group.gain_base_ * kDeclickScale}.From(attached.closing);
      count = std::min(frames, mix::kDeclickFrames - attached.closing);
    }
    auto& levels = group.block_levels_;
    FoldAndMeasure(group.bus_.data(), into, count, ramp, levels.peak, levels.sum_of_squares);
    levels.samples += static_cast<std::int64_t>(count) * mix::kOutputChannels;
  }
  if (attached.closing >= 0) attached.closing = std::min(mix::kDeclickFrames, attached.closing + frames);
}

void SoftwareMixer::WriteOutput(int frames) {
  const std::size_t samples = static_cast<std::size_t>(frames) * mix::kOutputChannels;
  if (tap_) tap_(std::span<const float>(output_.data(), samples));
  int clipped = 0;
  for (std::size_t i = 0; i < samples; ++i)
    clipped += static_cast<int>(output_[i] > 1.0f) + static_cast<int>(output_[i] < -1.0f);
  for (std::size_t i = 0; i < samples; ++i) {
    // Clipped to full scale through the bits (magnitudes of floats order like their bit patterns),
    // then rounded half away from zero by a truncating conversion: a loop of plain vector steps.
    const auto bits = std::bit_cast<std::uint32_t>(output_[i]);
    const std::uint32_t sign = bits & 0x80000000u;
    const std::uint32_t magnitude = std::min(bits & 0x7FFFFFFFu, kFullScaleBits);
    const float held = std::bit_cast<float>(sign | magnitude);
    const float half = std::bit_cast<float>(sign | kHalfBits);
    pcm_[i] = static_cast<std::int16_t>(static_cast<int>(held * 32767.0f + half));
  }
  clipped_samples_ += clipped;
  if (!recorder_) return;
  try {
    recorder_->Append(std::span<const std::int16_t>(pcm_.data(), samples));
  } catch (const std::exception& error) {
    Log::Error("The sound recording to '" + recorder_->File().string() + "' failed and is closed: " + error.what());
    recorder_.reset();
  }
}

}  // namespace engine
