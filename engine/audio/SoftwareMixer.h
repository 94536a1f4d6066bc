#pragma once
// The world's software mixer (World::Service<SoftwareMixer>()): the DSP clock, the audio pass and the
// output. Only the device is missing: the mix can be written to a WAV file instead.
//
// The audio pass runs after the late callbacks and mixes the frame's unscaled time at 48 kHz
// stereo, carrying the fraction of a frame to the next pass, so the clock runs on at time scale 0
// and never drifts from the frame times. The DSP clock is the seconds of output mixed so far (since
// the mixer was made). Each player is resampled by linear interpolation (pitch and clip rate
// together) into its output group, or straight into the output; each group applies its gain to the
// sum of its players and children and passes it up the tree to Master, and the Masters and the
// direct players make the output. Gains of players and groups ramp across the block. The output
// is 16-bit stereo: samples beyond full scale are clipped and counted.
//
// A sound that a player cuts while it is heard goes on as a fading tail: a copy of its playback
// (clip, position, step, output group) that the mixer plays for the de-click window
// (mix::kDeclickFrames) from the gain it was heard at down to silence, and then forgets. A tail
// holds its clip and group, so it outlives the player and its entity. A mixer asset destroyed while
// its groups sound is faded out alike: for one more window its groups go on summing their players
// and tails at the gains last heard, and what Master passes to the output falls to silence; then
// its groups lead nowhere.
//
// The pass allocates nothing: every buffer is made when a player, listener or mixer joins, and
// tails are made by the calls that cut a sound, between passes. Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/World.h"

namespace engine {

class ClipPlayer;
class MixerAsset;
class MixerGroup;
class SoundClip;
class SoundListener;
class WavWriter;

class SoftwareMixer {
 public:
  explicit SoftwareMixer(World& world);
  ~SoftwareMixer();
  SoftwareMixer(const SoftwareMixer&) = delete;
  SoftwareMixer& operator=(const SoftwareMixer&) = delete;

  // Seconds of output mixed so far.
  [[nodiscard]] double DspTime() const noexcept;
  [[nodiscard]] std::int64_t MixedFrames() const noexcept { return mixed_frames_; }
  // The output frame a DSP time falls on: the nearest one.
  [[nodiscard]] static std::int64_t FrameAt(double dsp_seconds) noexcept;

  // Mixes the next `frames` output frames at once. The audio pass calls it with the frame's unscaled
  // time; benchmarks and tools may call it between frames.
  void Mix(std::int64_t frames);

  // Mixes this mixer's groups from now on (a player routed to one of its groups attaches it).
  void Attach(const std::shared_ptr<MixerAsset>& mixer);

  // Writes the output from the next mixed frame on as a 16-bit stereo WAV file, until
  // StopRecording (or the mixer's end) completes it. A file that cannot be made is an IoError; one
  // that fails later is logged and closed.
  void RecordTo(const std::filesystem::path& file);
  void StopRecording();
  [[nodiscard]] bool IsRecording() const noexcept { return recorder_ != nullptr; }

  // Sees the output of every mixed chunk as interleaved stereo floats, before the 16-bit
  // conversion (tools and tests read the mix through it). Null removes it.
  using OutputTap = std::function<void(std::span<const float> samples)>;
  void SetOutputTap(OutputTap tap) { tap_ = std::move(tap); }

  // Output samples (one per channel) that lay beyond full scale and were clipped.
  [[nodiscard]] std::int64_t ClippedSamples() const noexcept { return clipped_samples_; }
  // The listener that hears: the first enabled one, or null.
  [[nodiscard]] SoundListener* HearingListener() const noexcept;

 private:
  friend class ClipPlayer;
  friend class SoundListener;

  enum class ListenerProblem { None, NoListener, Several };

  // What a cut sound plays on for the de-click window.
  struct Tail {
    std::shared_ptr<const SoundClip> clip;
    std::shared_ptr<MixerGroup> output;
    std::uint64_t position = 0;  // as ClipPlayer's
    std::uint64_t step = 0;
    bool loop = false;
    float gain = 0.0f;  // where the fade starts
    int played = 0;     // frames of the window already played
  };

  // A mixer whose groups are mixed: standing, or destroyed and fading out (`closing` frames of the
  // de-click window played so far).
  struct Attached {
    std::shared_ptr<MixerAsset> mixer;
    int closing = -1;  // -1 while it stands
  };

  void Join(ClipPlayer& player);
  void Leave(const ClipPlayer& player) noexcept;
  void Join(SoundListener& listener);
  void Leave(const SoundListener& listener) noexcept;
  // Starts the fading tail of what `player` is heard playing now (nothing when it is silent).
  void FadeOut(const ClipPlayer& player) noexcept;

  void RunPass();
  void CheckListeners();
  void BeginBlock(std::int64_t frames);
  void MixChunk(int frames, bool audible);
  void EndBlock();
  [[nodiscard]] float* BusOf(const std::shared_ptr<MixerGroup>& output, bool audible);
  void RenderPlayer(ClipPlayer& player, float* bus, int frames);
  // Plays this chunk's part of every tail and forgets the tails that have ended.
  void RenderTails(int frames, bool audible);
  void FoldGroups(Attached& attached, int frames);
  void WriteOutput(int frames);

  World& world_;
  World::PassId pass_ = 0;
  double pending_frames_ = 0.0;  // the fraction of a frame carried to the next pass
  std::int64_t mixed_frames_ = 0;
  std::int64_t block_start_ = 0;  // the first frame of the block being mixed
  std::vector<ClipPlayer*> players_;        // enabled players, in the order they joined
  std::vector<Tail> tails_;
  std::vector<SoundListener*> listeners_;   // enabled listeners, likewise
  // Whether a destroyed mixer's groups still sound (it is fading out here).
  [[nodiscard]] bool IsClosing(const MixerAsset& mixer) const noexcept;
  std::vector<Attached> mixers_;
  std::vector<float> direct_bus_;   // players without an output group
  std::vector<float> discard_bus_;  // what nobody hears
  std::vector<float> output_;
  std::vector<std::int16_t> pcm_;
  std::unique_ptr<WavWriter> recorder_;
  OutputTap tap_;
  std::int64_t clipped_samples_ = 0;
  ListenerProblem reported_ = ListenerProblem::None;
};

}  // namespace engine
