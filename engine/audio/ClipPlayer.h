#pragma once
// A component that plays one clip into the software mixer: volume 0-1, pitch (a playback-rate
// ratio from 2^-10 to 2^10), loop, an output group, and whether it plays by itself when it first
// becomes active and enabled.
//
// It plays now (from the first frame of the next mixed block) or at a DSP time, landing on the exact
// output frame that time falls on, also inside a frame's block; a time already past plays at once.
// It is playing while scheduled or sounding, not when paused, stopped or finished. Pausing freezes
// what is left, the delay of a scheduled start included, so players paused and resumed together stay
// in step. Disabling it stops it. Volume changes ramp across the next mixed block; the first block of
// a start plays at the volume set, so an onset is exact.
//
// A sound that is cut while it is heard (paused, stopped, restarted, a new clip, the player disabled
// or its entity destroyed) does not end mid-waveform: the mixer plays on a copy of it that fades to
// silence over the de-click window (mix::kDeclickFrames, 4 ms), and a paused sound that goes on fades
// in over the same window from where it froze. Onsets, scheduled or not, stay exact.

#include <cstdint>
#include <memory>

#include "engine/Component.h"

namespace engine {

class MixerGroup;
class SoftwareMixer;
class SoundClip;

class ClipPlayer : public Component {
 public:
  enum class State { Stopped, Scheduled, Sounding, Paused };

  // The pitches the mixer's 32.32 fixed-point step holds for every clip rate: below 2^-10 an 8 kHz
  // clip would step by nothing, above 2^10 the step runs out of bits within a block. Pitches beyond
  // are held at these bounds, with one warning per player.
  static constexpr float kMinPitch = 1.0f / 1024.0f;
  static constexpr float kMaxPitch = 1024.0f;

  struct Settings {
    std::shared_ptr<const SoundClip> clip;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = false;
    bool play_on_create = true;
    std::shared_ptr<MixerGroup> output;  // null: straight to the output
  };

  ClipPlayer();
  explicit ClipPlayer(Settings settings);

  [[nodiscard]] const std::shared_ptr<const SoundClip>& Clip() const noexcept { return clip_; }
  // A new clip stops the player.
  void SetClip(std::shared_ptr<const SoundClip> clip);
  [[nodiscard]] float Volume() const noexcept { return volume_; }
  // Clamped to [0, 1]; a value that is not a number is an ArgumentError.
  void SetVolume(float volume);
  [[nodiscard]] float Pitch() const noexcept { return pitch_; }
  // A finite ratio above 0 (2 plays an octave up, in half the time), anything else an
  // ArgumentOutOfRangeError; one beyond kMinPitch or kMaxPitch plays at that bound, and the first such
  // ratio of the player is written to the log as a warning naming it.
  void SetPitch(float pitch);
  [[nodiscard]] bool Loops() const noexcept { return loop_; }
  void SetLoops(bool loop) noexcept { loop_ = loop; }
  [[nodiscard]] bool PlaysOnCreate() const noexcept { return play_on_create_; }
  void SetPlaysOnCreate(bool play) noexcept { play_on_create_ = play; }
  [[nodiscard]] const std::shared_ptr<MixerGroup>& Output() const noexcept { return output_; }
  void SetOutput(std::shared_ptr<MixerGroup> group);

  // From the start of the clip. Without a clip, or while disabled, it warns and does nothing.
  void Play();
  // At DSP time `dsp_seconds` (SoftwareMixer::DspTime); a past time plays at once.
  void PlayAt(double dsp_seconds);
  // Freezes a scheduled or sounding player; otherwise does nothing.
  void Pause();
  // Goes on from where Pause froze it; otherwise does nothing.
  void Resume();
  void Stop() noexcept;

  [[nodiscard]] State GetState() const noexcept { return state_; }
  [[nodiscard]] bool IsPlaying() const noexcept { return state_ == State::Scheduled || state_ == State::Sounding; }
  // Seconds into the clip.
  [[nodiscard]] double PlaybackSeconds() const noexcept;
  // The output frame a scheduled start lands on (-1 when not scheduled).
  [[nodiscard]] std::int64_t ScheduledFrame() const noexcept;

 protected:
  void OnCreated() override;
  void OnEnabled() override;
  void OnDisabled() override;

 private:
  friend class SoftwareMixer;

  [[nodiscard]] bool CanStart(const char* call) const;
  void Start(std::int64_t frame);
  // Hands what is heard now to the mixer to fade out, before the player cuts it.
  void FadeOutWhatIsHeard() noexcept;
  void WarnOfHeldPitch();

  std::shared_ptr<const SoundClip> clip_;
  float volume_ = 1.0f;
  float pitch_ = 1.0f;
  bool loop_ = false;
  bool play_on_create_ = true;
  bool ever_enabled_ = false;
  float asked_pitch_ = 0.0f;  // a pitch held at a bound and not yet warned of (0: none)
  bool pitch_warned_ = false;
  std::shared_ptr<MixerGroup> output_;
  SoftwareMixer* mixer_ = nullptr;  // the world's; services outlive components

  // Playback, read and written by the mixer.
  State state_ = State::Stopped;
  bool paused_while_scheduled_ = false;
  std::int64_t start_frame_ = 0;     // output frame of a scheduled start
  std::int64_t paused_delay_ = 0;    // frames a paused scheduled start still had to wait
  std::uint64_t position_ = 0;       // in clip frames, 32.32 fixed point
  std::uint64_t step_ = 0;           // clip frames per output frame in this block, likewise
  float applied_gain_ = 0.0f;        // the gain reached at the end of the last block
  int rise_left_ = 0;                // frames of the fade-in after a resume still to play
  float gain_base_ = 0.0f;           // the ramp of the block being mixed: the gain before its first
  float gain_step_ = 0.0f;           // frame, and the change per output frame
};

}  // namespace engine
