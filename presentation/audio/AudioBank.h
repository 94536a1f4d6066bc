#pragma once
// An authored sound: its clips and how they combine (in sequence, mixed, one at random, or in
// sequence with the last clip looping), its volume, random pitch range, start delays, fades, a
// voice limit with a policy, and a minimum time between calls. Playing it makes an AudioVoice on a
// new entity; the bank keeps its live voices to enforce the limit, to stop or pause them, and to
// answer whether it plays.
//
// Calls are ignored without a message when they come within the call span (measured in scaled
// game time, so it stands still while the game is paused) or meet the voice limit; Play says which.
//
// Pitches play within ±120 semitones (ten octaves, the clip players' 2^-10 to 2^10): a pitch
// beyond, authored or drawn from the range, plays at that bound, and the bank's first such pitch is
// written to the log as a warning naming it.
//
// As a data asset (JSON), every member optional:
//   {"m_Category": 2, "m_MixerTrack": {"mixer": "audio/main", "group": "SE"}, "m_BankType": 2,
//    "m_AudioClips": ["audio/step1", "audio/step2"], "m_FadeInTime": 0, "m_FadeOutTime": 0.2,
//    "m_MaxVoice": 4, "m_MaxVoicePrior": 0, "m_CallSpanMin": 0.05, "m_Volume": 1,
//    "m_PitchMin": -2, "m_PitchMax": 2, "m_Delay": [], "m_IgnoreStop": false, "m_CanSame": false}
// Clips are 16-bit WAV files under the content root, named by logical path without ".wav".

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Object.h"
#include "engine/Transform.h"
#include "engine/assets/DataAsset.h"
#include "engine/audio/MixerAsset.h"
#include "engine/audio/SoundClip.h"
#include "presentation/audio/AudioPlayResult.h"
#include "presentation/audio/AudioVoice.h"

namespace engine {
class World;
}

namespace vemlo {

// A bound of a bank's pitch range, in semitones: any float but NaN, which names no pitch and would
// reach the players as a rate that is not a number. A NaN is refused where it is set, with an
// ArgumentOutOfRangeError and the bound left as it was; an infinity is a pitch beyond the bounds like
// any other, held at the bound with the bank's warning.
class PitchBound {
 public:
  PitchBound(float semitones = 0.0f);  // NOLINT(google-explicit-constructor): set and read like a float
  PitchBound& operator=(float semitones) { return *this = PitchBound(semitones); }
  operator float() const noexcept { return semitones_; }  // NOLINT(google-explicit-constructor)

 private:
  float semitones_;
};

enum class E_AUDIO_BANK_TYPE : std::int32_t { SEQUENCE = 0, MIX = 1, RANDOM = 2, SEQUENCE_LOOP = 3 };
enum class E_AUDIO_BANK_MAX_VOICE_LIMIT_TYPE : std::int32_t { STOP_OLD = 0, LIMIT_CALL = 1, LIMIT_CALL_EXCEPT_STOPPED = 2 };

class AudioBank : public engine::DataAsset {
 public:
  // The fade of every voice when the bank itself goes.
  static constexpr float kDestroyFadeOut = 0.1f;
  // The pitches a player can play, in semitones.
  static constexpr float kPitchBound = 120.0f;

  // Editor values.
  std::int32_t m_Category = 0;
  std::shared_ptr<engine::MixerGroup> m_MixerTrack;  // null: straight to the output
  E_AUDIO_BANK_TYPE m_BankType = E_AUDIO_BANK_TYPE::SEQUENCE;
  std::vector<std::shared_ptr<const engine::SoundClip>> m_AudioClips;
  float m_FadeInTime = 0.0f;
  float m_FadeOutTime = 0.0f;
  std::int32_t m_MaxVoice = 0;
  E_AUDIO_BANK_MAX_VOICE_LIMIT_TYPE m_MaxVoicePrior = E_AUDIO_BANK_MAX_VOICE_LIMIT_TYPE::STOP_OLD;
  float m_CallSpanMin = 0.0f;
  float m_Volume = 1.0f;
  PitchBound m_PitchMin = 0.0f;
  PitchBound m_PitchMax = 0.0f;
  std::vector<float> m_Delay;
  bool m_IgnoreStop = false;
  bool m_CanSame = false;

  // `parent` is the transform the voice's entity goes under (null: a root entity of the current
  // world). The first two forms play at volume rate 1 with the bank's fade-in.
  AudioPlayResult Play(engine::Transform* parent);
  AudioPlayResult Play(engine::Transform* parent, float volumeRate);
  AudioPlayResult Play(engine::Transform* parent, float volumeRate, float fadeIn);
  // Stops every active voice (not forced) and moves it to the ending list.
  void Stop();
  void Stop(float fadeOut);
  // Pause or resume the active voices; ending voices are left alone.
  void Pause();
  void UnPause();
  // True while an active or an ending voice is alive.
  [[nodiscard]] bool IsPlaying();

  // A new voice on a new entity "Audio ( <name> )" with its players set up, or an empty handle for a
  // bank without clips (logged as an error) or of an unknown type.
  engine::Ref<AudioVoice> CreateVoice(engine::Transform* parent);
  // Drops the voices whose entities are gone, from both lists.
  void _UpdateAudioObjects();
  // 2^(pitch / 12): the playback rate of a pitch in semitones.
  [[nodiscard]] static float _PitchCentToRatio(float pitch);

  // Run-time state.
  [[nodiscard]] float LastCallTime() const noexcept { return m_LastCallTime; }
  [[nodiscard]] std::int32_t LastCallIndex() const noexcept { return m_LastCallIndex; }
  [[nodiscard]] const std::vector<engine::Ref<AudioVoice>>& Voices() const noexcept { return m_Voices; }
  [[nodiscard]] const std::vector<engine::Ref<AudioVoice>>& EndingVoices() const noexcept { return m_EndingVoices; }

  void ReadFields(const engine::AssetReader& reader) override;

 protected:
  // Loaded or registered: a fresh run-time state.
  void OnEnabled() override;
  // Unloaded or destroyed: every voice, active or ending, is stopped with a forced 0.1 s fade.
  void OnDestroyed() override;

 private:
  [[nodiscard]] std::int32_t PickRandomIndex(engine::World& world);
  // The pitch of a new player, in semitones, held within ±kPitchBound.
  [[nodiscard]] float DrawPitch(engine::World& world);
  void AddPlayer(engine::Entity& entity, engine::World& world, const std::shared_ptr<const engine::SoundClip>& clip,
                 bool loop);

  float m_LastCallTime = 0.0f;
  std::int32_t m_LastCallIndex = -1;
  std::vector<engine::Ref<AudioVoice>> m_Voices;
  std::vector<engine::Ref<AudioVoice>> m_EndingVoices;
  bool pitch_warned_ = false;
};

}  // namespace vemlo
