/*
 * Turns a bank's authored settings into sounding voices and keeps track of them. Play tests the
 * call span, drops dead voices, applies the voice limit, has CreateVoice build an entity with one
 * AudioVoice and its clip players, and then starts the voice. A started voice sits in m_Voices
 * until Stop moves it to m_EndingVoices, where it can still sound but no longer answers to Pause
 * or a second Stop. Both lists hold handles that may go dead at any time, so the public operations
 * prune them with _UpdateAudioObjects before relying on them.
 */
#include "presentation/audio/AudioBank.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/Entity.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/World.h"
#include "engine/assets/AssetReader.h"
#include "engine/platform/RandomSource.h"

namespace vemlo {

namespace {

engine::World& WorldOf(engine::Transform* parent) {
  return parent ? parent->GetEntity().GetWorld() : engine::World::Current();
}

// An enum with a fixed underlying type can hold a number that no enumerator names, so the type is
// checked before a voice is built from it.
bool IsKnownType(E_AUDIO_BANK_TYPE type) {
  switch (type) {
    case E_AUDIO_BANK_TYPE::SEQUENCE:
    case E_AUDIO_BANK_TYPE::MIX:
    case E_AUDIO_BANK_TYPE::RANDOM:
    case E_AUDIO_BANK_TYPE::SEQUENCE_LOOP: return true;
  }
  return false;
}

}  // namespace

// The check sits in the constructor because assignment from a float builds a temporary bound
// first, so both ways of setting a value pass through it.
PitchBound::PitchBound(float semitones) : semitones_(semitones) {
  if (std::isnan(semitones))
    throw engine::ArgumentOutOfRangeError("An audio bank's pitch bound must be a number of semitones, not NaN.");
}

AudioPlayResult AudioBank::Play(engine::Transform* parent) { return Play(parent, 1.0f, m_FadeInTime); }

AudioPlayResult AudioBank::Play(engine::Transform* parent, float volumeRate) {
  return Play(parent, volumeRate, m_FadeInTime);
}

AudioPlayResult AudioBank::Play(engine::Transform* parent, float volumeRate, float fadeIn) {
  engine::World& world = WorldOf(parent);
  // With a span of 0.05 and the last accepted call at 2.00, a call at 2.04 is ignored and one at
  // 2.10 goes on.
  const auto now = static_cast<float>(world.GetTime().ElapsedTime());
  // Only calls closer than the span are ignored: a span of 0 or less never rejects a call, even a
  // second one in the same frame or one while the game time stands still.
  if (m_CallSpanMin > 0.0f && now <= m_LastCallTime + m_CallSpanMin) return AudioPlayResult::WithinCallSpan;

  _UpdateAudioObjects();
  // LIMIT_CALL counts fading voices too. With a limit of 4, three active voices and one ending, it
  // refuses the call, while LIMIT_CALL_EXCEPT_STOPPED counts three and lets it play.
  std::size_t count = m_Voices.size();
  if (m_MaxVoicePrior == E_AUDIO_BANK_MAX_VOICE_LIMIT_TYPE::LIMIT_CALL) count += m_EndingVoices.size();
  // A limit of 0 or less means no limit; testing that first also keeps a negative number out of
  // the unsigned cast.
  if (m_MaxVoice > 0 && count >= static_cast<std::size_t>(m_MaxVoice)) {
    if (m_MaxVoicePrior != E_AUDIO_BANK_MAX_VOICE_LIMIT_TYPE::STOP_OLD) return AudioPlayResult::AtVoiceLimit;
    // STOP_OLD counts active voices only, so there is an oldest one.
    const auto oldest = m_Voices.front();
    // Voices are appended as they start, so the front is the oldest. The handle was copied before
    // this erase, which would otherwise leave nothing to stop.
    m_Voices.erase(m_Voices.begin());
    if (const auto voice = oldest.Lock()) voice->Stop(m_FadeOutTime, true);
  }

  const auto voice = CreateVoice(parent);
  if (!voice) return AudioPlayResult::NoVoice;
  m_Voices.push_back(voice);
  voice->Play(fadeIn, m_Volume * 0.5f, m_Delay, m_IgnoreStop, volumeRate);
  // Recorded only once a voice has started, so a refused or failed call does not push back the
  // time at which the next one is accepted.
  m_LastCallTime = now;
  return AudioPlayResult::Played;
}

void AudioBank::Stop() { Stop(m_FadeOutTime); }

void AudioBank::Stop(float fadeOut) {
  _UpdateAudioObjects();
  for (const auto& voice : m_Voices) {
    if (const auto live = voice.Lock()) live->Stop(fadeOut, false);
    m_EndingVoices.push_back(voice);  // an ignore-stop voice plays on, but no longer as an active one
  }
  // Cleared after the loop, when each handle has been copied to the ending list; IsPlaying
  // therefore stays true while the voices fade.
  m_Voices.clear();
}

void AudioBank::Pause() {
  _UpdateAudioObjects();
  for (const auto& voice : m_Voices)
    if (const auto live = voice.Lock()) live->Pause();
}

void AudioBank::UnPause() {
  _UpdateAudioObjects();
  for (const auto& voice : m_Voices)
    if (const auto live = voice.Lock()) live->UnPause();
}

bool AudioBank::IsPlaying() {
  _UpdateAudioObjects();
  return !m_Voices.empty() || !m_EndingVoices.empty();
}

// Both refusals come before the entity is made, so a failed call leaves nothing behind in the
// world. RANDOM gets one player for the clip it picked; the other types get one player for each
// clip, in list order.
engine::Ref<AudioVoice> AudioBank::CreateVoice(engine::Transform* parent) {
  if (!IsKnownType(m_BankType)) return {};
  if (m_AudioClips.empty()) {
    engine::Log::Error("The audio bank " + engine::QuoteForLog(Name()) + " has no clips: it makes no voice.");
    return {};
  }
  engine::World& world = WorldOf(parent);
  const auto parent_entity = parent ? engine::RefTo(&parent->GetEntity()) : engine::Ref<engine::Entity>();
  const auto entity = world.CreateEntity("Audio ( " + Name() + " )", parent_entity);
  const auto voice = entity->Add<AudioVoice>();
  if (m_BankType == E_AUDIO_BANK_TYPE::RANDOM) {
    const std::int32_t index = PickRandomIndex(world);
    AddPlayer(*entity, world, m_AudioClips[static_cast<std::size_t>(index)], false);
    m_LastCallIndex = index;
  } else {
    for (std::size_t i = 0; i < m_AudioClips.size(); ++i) {
      // Only the last clip can loop: with three clips, SEQUENCE_LOOP plays the first two once and
      // repeats the third.
      const bool last = i + 1 == m_AudioClips.size();
      AddPlayer(*entity, world, m_AudioClips[i], last && m_BankType == E_AUDIO_BANK_TYPE::SEQUENCE_LOOP);
    }
  }
  // Comes after the players are added, so the voice finds them on its entity. The flag is true for
  // the two sequence types and false for MIX and RANDOM.
  voice->Initialize(m_BankType == E_AUDIO_BANK_TYPE::SEQUENCE || m_BankType == E_AUDIO_BANK_TYPE::SEQUENCE_LOOP);
  return voice;
}

std::int32_t AudioBank::PickRandomIndex(engine::World& world) {
  const auto count = static_cast<int>(m_AudioClips.size());
  // A lone clip has to return here: with m_CanSame false the loop below would draw 0 for ever once
  // the last index is 0.
  if (count == 1) return 0;
  auto& random = world.Service<engine::RandomSource>();
  if (m_CanSame) return random.NextInt(0, count);
  std::int32_t index;
  // Draws again until the index differs from the last one. The comparison is by position, so a
  // clip listed twice can still follow itself. After OnEnabled the last index is -1, which matches
  // no draw, so the first pick is free.
  do {
    index = random.NextInt(0, count);
  } while (index == m_LastCallIndex);
  return index;
}

void AudioBank::AddPlayer(engine::Entity& entity, engine::World& world,
                          const std::shared_ptr<const engine::SoundClip>& clip, bool loop) {
  engine::ClipPlayer::Settings settings;
  settings.clip = clip;
  settings.pitch = _PitchCentToRatio(DrawPitch(world));
  settings.loop = loop;
  // The player does not start by itself: AudioBank::Play starts the voice, which is given the fade
  // and the delays.
  settings.play_on_create = false;
  settings.output = m_MixerTrack;
  entity.Add<engine::ClipPlayer>(std::move(settings));
}

float AudioBank::DrawPitch(engine::World& world) {
  // The authored range, read forwards (a range written backwards is read forwards), held within
  // what a player can play before anything is drawn from it.
  const float lowest = std::min<float>(m_PitchMin, m_PitchMax);
  const float highest = std::max<float>(m_PitchMin, m_PitchMax);
  // A range of -130 to 5 becomes -120 to 5, and one of 130 to 140 becomes 120 to 120, so an
  // infinite bound never reaches the random draw.
  const float low = std::clamp(lowest, -kPitchBound, kPitchBound);
  const float high = std::clamp(highest, -kPitchBound, kPitchBound);
  // The flag is not reset in OnEnabled, so a bank warns once in its lifetime however many players
  // it makes. When both ends are out of range, the message names the low one.
  if ((low != lowest || high != highest) && !pitch_warned_) {
    pitch_warned_ = true;
    const bool below = lowest < -kPitchBound;
    char text[160];
    std::snprintf(text, sizeof text, " asks for a pitch of %g semitones: it plays at %g, the %s pitch the mixer steps by.",
                  static_cast<double>(below ? lowest : highest), static_cast<double>(below ? low : high),
                  below ? "lowest" : "highest");
    engine::Log::Warning("The audio bank " + engine::QuoteForLog(Name()) + text);
  }
  // Drawn for each player.
  if (static_cast<float>(m_PitchMin) == m_PitchMax) return low;
  return world.Service<engine::RandomSource>().NextFloat(low, high);
}

void AudioBank::_UpdateAudioObjects() {
  const auto prune = [](std::vector<engine::Ref<AudioVoice>>& voices) {
    // Runs from the back because erase shifts the later items down: removing item 2 of 4 moves
    // item 3 into its place, and that one has been checked already. The test lowers i before the
    // body uses it, so an empty list is skipped and the unsigned index does not wrap inside the
    // loop.
    for (std::size_t i = voices.size(); i-- > 0;) {
      const auto voice = voices[i].Lock();
      if (!voice || !voice->EntityRef()) voices.erase(voices.begin() + static_cast<std::ptrdiff_t>(i));
    }
  };
  prune(m_Voices);
  prune(m_EndingVoices);
}

// Takes semitones, not cents: 12 gives 2, -12 gives 0.5, 0 gives 1 and the bound of 120 gives
// 1024.
float AudioBank::_PitchCentToRatio(float pitch) { return std::exp2(pitch / 12.0f); }

// Resets only run-time state and leaves the authored values alone. The handles are dropped without
// stopping their voices; that is the work of OnDestroyed.
void AudioBank::OnEnabled() {
  m_LastCallTime = 0.0f;
  m_LastCallIndex = -1;
  m_Voices.clear();
  m_EndingVoices.clear();
}

void AudioBank::OnDestroyed() {
  // Every voice goes, forced: ignore-stop and ending voices would otherwise play on with no bank
  // left to stop them. Voices already fading keep their own fade.
  _UpdateAudioObjects();
  for (const auto* list : {&m_Voices, &m_EndingVoices})
    for (const auto& voice : *list)
      if (const auto live = voice.Lock()) live->Stop(kDestroyFadeOut, true);
  // The stopped voices join the ending list, so IsPlaying still answers true until their fades are
  // over and their entities are gone.
  m_EndingVoices.insert(m_EndingVoices.end(), m_Voices.begin(), m_Voices.end());
  m_Voices.clear();
}

void AudioBank::ReadFields(const engine::AssetReader& reader) {
  DataAsset::ReadFields(reader);
  reader.Read("m_Category", m_Category);
  if (reader.Has("m_MixerTrack")) m_MixerTrack = engine::ReadMixerGroup(reader.Member("m_MixerTrack"));
  reader.Read("m_BankType", m_BankType);
  if (reader.Has("m_AudioClips")) {
    const auto list = reader.Member("m_AudioClips");
    if (!list.Json().is_array()) list.Fail("expected an array of sound clip paths");
    // A list in the asset replaces the clips held so far instead of adding to them; without the
    // member they stay.
    m_AudioClips.clear();
    for (std::size_t i = 0; i < list.Json().size(); ++i) m_AudioClips.push_back(engine::ReadSoundClip(list.Element(i)));
  }
  reader.Read("m_FadeInTime", m_FadeInTime);
  reader.Read("m_FadeOutTime", m_FadeOutTime);
  reader.Read("m_MaxVoice", m_MaxVoice);
  reader.Read("m_MaxVoicePrior", m_MaxVoicePrior);
  reader.Read("m_CallSpanMin", m_CallSpanMin);
  reader.Read("m_Volume", m_Volume);
  // The bounds are read through plain floats so that each one is set by PitchBound's checked
  // assignment. Starting from the current values keeps a bound that the asset leaves out.
  float pitchMin = m_PitchMin, pitchMax = m_PitchMax;
  reader.Read("m_PitchMin", pitchMin);
  reader.Read("m_PitchMax", pitchMax);
  m_PitchMin = pitchMin;
  m_PitchMax = pitchMax;
  reader.Read("m_Delay", m_Delay);
  reader.Read("m_IgnoreStop", m_IgnoreStop);
  reader.Read("m_CanSame", m_CanSame);
}

}  // namespace vemlo
