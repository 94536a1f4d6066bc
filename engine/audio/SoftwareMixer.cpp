#include "engine/audio/SoftwareMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Log.h"
#include "engine/audio/ClipPlayer.h"
#include "engine/audio/MixFormat.h"
#include "engine/audio/MixerAsset.h"
#include "engine/audio/SoundClip.h"
#include "engine/audio/SoundListener.h"
#include "engine/audio/WavFile.h"

namespace engine {

namespace {

constexpr std::size_t kChunkSamples = static_cast<std::size_t>(mix::kChunkFrames * mix::kOutputChannels);
constexpr float kFractionScale = 1.0f / 4294967296.0f;  // 2^-32: the fraction of a 32.32 position

// Clip frames per output frame, in 32.32 fixed point: exact for the ratios that matter (pitch 1 or
// 2 at 48 kHz), and a position that never loses precision however long a clip plays.
std::uint64_t FixedStep(float pitch, int clip_rate) {
  const double step = static_cast<double>(pitch) * clip_rate / mix::kOutputRate;
  return static_cast<std::uint64_t>(std::llround(std::ldexp(step, 32)));
}

// Frames whose next clip frame lies inside the clip, so neither read needs a check. Mono and
// stereo clips; the output is stereo.
void RunMono(const float* clip, float* out, int count, std::uint64_t& position, std::uint64_t step, float& gain,
             float gain_step) {
  std::uint64_t pos = position;
  float g = gain;
  for (int i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(pos >> 32);
    const float fraction = static_cast<float>(static_cast<std::uint32_t>(pos)) * kFractionScale;
    const float a = clip[at];
    const float b = clip[at + 1];
    g += gain_step;
    const float value = (a + (b - a) * fraction) * g;
    out[2 * i] += value;
    out[2 * i + 1] += value;
    pos += step;
  }
  position = pos;
  gain = g;
}

void RunStereo(const float* clip, float* out, int count, std::uint64_t& position, std::uint64_t step, float& gain,
               float gain_step) {
  std::uint64_t pos = position;
  float g = gain;
  for (int i = 0; i < count; ++i) {
    const std::size_t at = 2 * static_cast<std::size_t>(pos >> 32);
    const float fraction = static_cast<float>(static_cast<std::uint32_t>(pos)) * kFractionScale;
    g += gain_step;
    out[2 * i] += (clip[at] + (clip[at + 2] - clip[at]) * fraction) * g;
    out[2 * i + 1] += (clip[at + 1] + (clip[at + 3] - clip[at + 1]) * fraction) * g;
    pos += step;
  }
  position = pos;
  gain = g;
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
  if (std::find(mixers_.begin(), mixers_.end(), mixer) == mixers_.end()) mixers_.push_back(mixer);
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
    Log::Warning(std::to_string(listeners_.size()) + " sound listeners are enabled: only the first, on '" +
                 listeners_.front()->GetEntity().Path() + "', hears.");
  }
}

void SoftwareMixer::Mix(std::int64_t frames) {
  if (frames <= 0) return;
  std::erase_if(mixers_, [](const std::shared_ptr<MixerAsset>& mixer) { return mixer->IsDestroyed(); });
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
  }
  for (const auto& mixer : mixers_) {
    for (const auto& group : mixer->groups_) {
      group->gain_base_ = group->applied_gain_;
      group->gain_step_ = (group->Gain() - group->applied_gain_) * per_frame;
      group->block_levels_ = {};
    }
  }
}

void SoftwareMixer::EndBlock() {
  // The ramps end on their targets exactly, whatever the rounding along the way.
  for (ClipPlayer* player : players_)
    if (player->state_ == ClipPlayer::State::Sounding) player->applied_gain_ = player->volume_;
  for (const auto& mixer : mixers_) {
    for (const auto& group : mixer->groups_) {
      group->applied_gain_ = group->Gain();
      group->meter_ = group->block_levels_.Reading();
      group->held_levels_.Add(group->block_levels_);
    }
  }
}

float* SoftwareMixer::BusOf(const ClipPlayer& player, bool audible) {
  if (!audible) return discard_bus_.data();
  if (!player.output_) return direct_bus_.data();
  MixerGroup& group = *player.output_;
  // A group of a destroyed mixer leads nowhere.
  return group.Mixer().IsDestroyed() ? discard_bus_.data() : group.bus_.data();
}

void SoftwareMixer::MixChunk(int frames, bool audible) {
  const std::size_t samples = static_cast<std::size_t>(frames) * mix::kOutputChannels;
  std::fill_n(direct_bus_.begin(), samples, 0.0f);
  std::fill_n(discard_bus_.begin(), samples, 0.0f);
  for (const auto& mixer : mixers_)
    for (const auto& group : mixer->groups_) std::fill_n(group->bus_.begin(), samples, 0.0f);

  for (ClipPlayer* player : players_) RenderPlayer(*player, BusOf(*player, audible), frames);

  std::copy_n(direct_bus_.begin(), samples, output_.begin());
  for (const auto& mixer : mixers_) FoldGroups(*mixer, frames);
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

  const SoundClip& clip = *player.clip_;
  const float* data = clip.Samples().data();
  const bool stereo = clip.Channels() == 2;
  const auto clip_frames = static_cast<std::uint64_t>(clip.Frames());
  const std::uint64_t end = clip_frames << 32;
  const std::uint64_t last = clip_frames > 0 ? (clip_frames - 1) << 32 : 0;
  const std::uint64_t step = FixedStep(player.pitch_, clip.SampleRate());
  std::uint64_t position = player.position_;
  const float gain_step = player.gain_step_;
  // Reckoned afresh at each chunk, so rounding does not pile up over a long block.
  float gain = player.gain_base_ + gain_step * static_cast<float>(mixed_frames_ + done - block_start_);

  while (done < frames) {
    if (position >= end) {
      if (!player.loop_ || clip_frames == 0) {
        player.state_ = ClipPlayer::State::Stopped;
        player.position_ = 0;
        return;
      }
      position %= end;
    }
    float* out = bus + 2 * static_cast<std::size_t>(done);
    if (position < last) {
      const std::uint64_t run = std::min<std::uint64_t>((last - position + step - 1) / step,
                                                        static_cast<std::uint64_t>(frames - done));
      if (stereo)
        RunStereo(data, out, static_cast<int>(run), position, step, gain, gain_step);
      else
        RunMono(data, out, static_cast<int>(run), position, step, gain, gain_step);
      done += static_cast<int>(run);
      continue;
    }
    // The last clip frame leads into the first when looping, into silence otherwise.
    const int channels = clip.Channels();
    const std::size_t at = static_cast<std::size_t>(position >> 32) * static_cast<std::size_t>(channels);
    const float fraction = static_cast<float>(static_cast<std::uint32_t>(position)) * kFractionScale;
    gain += gain_step;
    for (int c = 0; c < 2; ++c) {
      const int channel = stereo ? c : 0;
      const float a = data[at + static_cast<std::size_t>(channel)];
      const float b = player.loop_ ? data[channel] : 0.0f;
      out[c] += (a + (b - a) * fraction) * gain;
    }
    position += step;
    ++done;
  }
  // A clip that ended with the chunk has finished now, not at the next chunk.
  if (position >= end && !player.loop_) {
    player.state_ = ClipPlayer::State::Stopped;
    position = 0;
  }
  player.position_ = position;
}

void SoftwareMixer::FoldGroups(MixerAsset& mixer, int frames) {
  const std::size_t samples = static_cast<std::size_t>(frames) * mix::kOutputChannels;
  // Children come after their parents, so walking backwards folds every child before its parent.
  for (auto it = mixer.groups_.rbegin(); it != mixer.groups_.rend(); ++it) {
    MixerGroup& group = **it;
    float* bus = group.bus_.data();
    const float gain_step = group.gain_step_;
    float gain = group.gain_base_ + gain_step * static_cast<float>(mixed_frames_ - block_start_);
    float peak = 0.0f;
    float sum_of_squares = 0.0f;
    for (std::size_t i = 0; i < samples; i += 2) {
      gain += gain_step;
      const float left = bus[i] * gain;
      const float right = bus[i + 1] * gain;
      bus[i] = left;
      bus[i + 1] = right;
      peak = std::max(peak, std::max(std::fabs(left), std::fabs(right)));
      sum_of_squares += left * left + right * right;
    }
    group.block_levels_.peak = std::max(group.block_levels_.peak, peak);
    group.block_levels_.sum_of_squares += sum_of_squares;
    group.block_levels_.samples += static_cast<std::int64_t>(samples);
    float* into = group.parent_ ? group.parent_->bus_.data() : output_.data();
    for (std::size_t i = 0; i < samples; ++i) into[i] += bus[i];
  }
}

void SoftwareMixer::WriteOutput(int frames) {
  const std::size_t samples = static_cast<std::size_t>(frames) * mix::kOutputChannels;
  if (tap_) tap_(std::span<const float>(output_.data(), samples));
  std::int64_t clipped = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    float value = output_[i];
    if (value > 1.0f || value < -1.0f) {
      ++clipped;
      value = value > 0.0f ? 1.0f : -1.0f;
    }
    pcm_[i] = static_cast<std::int16_t>(std::lrintf(value * 32767.0f));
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
