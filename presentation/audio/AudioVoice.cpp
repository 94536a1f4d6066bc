/*
 * Carries one voice from its start to the end of its entity. Initialize must come first, since it
 * collects the players that every later step works on; Play then starts them and sets the volumes
 * OnFrame steers towards. Fade-in and fade-out share one timer that counts down to 0, so a stop
 * takes it over from a fade-in still under way.
 */
#include "presentation/audio/AudioVoice.h"

#include <algorithm>

#include "engine/World.h"
#include "engine/audio/SoftwareMixer.h"
#include "engine/audio/SoundClip.h"
#include "engine/math/Scalar.h"

namespace vemlo {

namespace {

// Fade times below 0 count as none (they would also make the timer's clamp range run backwards).
float FadeTime(float seconds) { return seconds > 0.0f ? seconds : 0.0f; }

}  // namespace

void AudioVoice::Initialize(bool isSequence) {
  m_IsSequence = isSequence;
  m_AudioSources = GetEntity().FindComponents<engine::ClipPlayer>();
  m_IsInitialized = true;
}

void AudioVoice::Play(float fadeInTime, float volume, const std::vector<float>& delay, bool ignoreStop,
                      float volumeRate) {
  m_FadeInTime = FadeTime(fadeInTime);
  m_VolumeRate = volumeRate;
  m_Timer = m_FadeInTime;
  m_IgnoreStop = ignoreStop;
  m_Volume = volume;

  const bool delays_fit = delay.size() == m_AudioSources.size();
  const double now = GetWorld().Service<engine::SoftwareMixer>().DspTime();
  double offset = 0.0;
  // Example: a sequence of clips lasting 2 s, 3 s and 1 s with delays 0, 0.5 and 0 starts at now,
  // now + 2.5 and now + 5.
  for (std::size_t i = 0; i < m_AudioSources.size(); ++i) {
    const auto source = m_AudioSources[i].Lock();
    if (!source) continue;
    const float wait = delays_fit ? delay[i] : 0.0f;
    source->SetVolume(m_FadeInTime != 0.0f ? 0.0f : volume * volumeRate);
    if (offset == 0.0 && wait == 0.0f)
      source->Play();
    else
      source->PlayAt(now + offset + wait);
    // Each clip's own length, whatever its pitch; the delays never move the later starts.
    if (m_IsSequence && source->Clip()) offset += source->Clip()->Length();
  }
}

void AudioVoice::Stop(float fade_out, bool force) {
  if (m_IsStopping) return;
  if (m_IgnoreStop && !force) return;
  m_IsStopping = true;
  const auto first = m_AudioSources.empty() ? nullptr : m_AudioSources.front().Lock();
  // SetVolumeOfAll gives every player the same volume, so the first stands for all, even in the
  // middle of a fade-in.
  m_FadeOutVolume = first ? first->Volume() : 0.0f;
  m_FadeOutTime = m_Timer = FadeTime(fade_out);
  if (m_FadeOutTime == 0.0f) SetVolumeOfAll(0.0f);
}

void AudioVoice::Stop() { Stop(m_FadeOutTime, false); }

void AudioVoice::Pause() {
  m_IsPausing = true;
  for (const auto& source : m_AudioSources)
    if (const auto live = source.Lock()) live->Pause();
}

void AudioVoice::UnPause() {
  m_IsPausing = false;
  for (const auto& source : m_AudioSources)
    if (const auto live = source.Lock()) live->Resume();
}

void AudioVoice::OnFrame() {
  if (!m_IsInitialized) return;
  const float dt = GetWorld().GetTime().UnscaledStep();
  const float target = m_VolumeRate * m_Volume;

  // Tested before the pause, so a paused voice still fades out and goes.
  if (m_IsStopping) {
    if (m_Timer != 0.0f) {
      m_Timer = engine::math::Clamp(m_Timer - dt, 0.0f, m_FadeOutTime);
      // The divisor is not 0 here, because Stop sets it together with the timer. Fading from 0.8
      // over 2 s, the frame that leaves 1.5 s gives 0.6.
      SetVolumeOfAll(engine::math::Lerp(m_FadeOutVolume, 0.0f, (m_FadeOutTime - m_Timer) / m_FadeOutTime));
    } else {
      DestroySelf();  // the fade has ended, or the stop had none: the players stay silent
    }
    return;
  }
  // Returning here also skips the check for playing clips, so a paused voice stays whatever its
  // players report.
  if (m_IsPausing) {
    SetVolumeOfAll(target);  // the fade-in waits
    return;
  }
  float volume = target;
  if (m_FadeInTime != 0.0f && m_Timer != 0.0f) {
    m_Timer = engine::math::Clamp(m_Timer - dt, 0.0f, m_FadeInTime);
    volume = target * (m_FadeInTime - m_Timer) / m_FadeInTime;
  }
  SetVolumeOfAll(volume);
  const bool any_playing = std::any_of(m_AudioSources.begin(), m_AudioSources.end(), [](const auto& source) {
    const auto live = source.Lock();
    return live && live->IsPlaying();
  });
  // This holds before Play too: unless a player is already running, Play must follow Initialize
  // before the next frame.
  if (!any_playing) DestroySelf();
}

void AudioVoice::SetVolumeOfAll(float volume) {
  for (const auto& source : m_AudioSources)
    if (const auto live = source.Lock()) live->SetVolume(volume);
}

void AudioVoice::DestroySelf() { GetWorld().Destroy(EntityRef()); }

}  // namespace vemlo
