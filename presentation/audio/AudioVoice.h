#pragma once
// One playing instance of an audio bank: a behaviour component on an entity of its own that carries
// one clip player per clip it plays. It starts them (now, or scheduled exactly on the DSP clock),
// fades them in and out in unscaled time — so fades run on while the game's time scale is 0 — and
// destroys its entity when every player has finished or its fade-out has ended.
//
// Lifetime: the voice's entity owns its players and destroys itself (at the end of a frame); banks
// hold liveness handles to voices and drop the dead ones.

#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/audio/ClipPlayer.h"

namespace vemlo {

class AudioVoice : public engine::Component {
 public:
  // `isSequence`: the players start one after another. Collects every player on the entity.
  void Initialize(bool isSequence);
  // Starts every player at volume x volumeRate, or silent when fading in. A delay list whose count
  // differs from the players' counts as all zeros. A negative fade counts as none.
  void Play(float fadeInTime, float volume, const std::vector<float>& delay, bool ignoreStop, float volumeRate);
  // Begins the fade-out from the first player's volume. Ignored while already stopping, and when the
  // voice ignores stops and this one is not forced. A fade of 0 (or less) silences it at once.
  void Stop(float fade_out, bool force);
  // With the voice's last fade-out (0 until a stop has set one), not forced.
  void Stop();
  void Pause();
  void UnPause();

  [[nodiscard]] bool IsInitialized() const noexcept { return m_IsInitialized; }
  [[nodiscard]] bool IsStopping() const noexcept { return m_IsStopping; }
  [[nodiscard]] bool IsPausing() const noexcept { return m_IsPausing; }
  [[nodiscard]] bool IgnoresStop() const noexcept { return m_IgnoreStop; }
  [[nodiscard]] float Timer() const noexcept { return m_Timer; }
  [[nodiscard]] const std::vector<engine::Ref<engine::ClipPlayer>>& AudioSources() const noexcept { return m_AudioSources; }

 protected:
  void OnFrame() override;

 private:
  void SetVolumeOfAll(float volume);
  void DestroySelf();

  bool m_IsInitialized = false;
  std::vector<engine::Ref<engine::ClipPlayer>> m_AudioSources;
  bool m_IsSequence = false;
  bool m_IsStopping = false;
  bool m_IsPausing = false;
  float m_FadeInTime = 0.0f;
  float m_FadeOutTime = 0.0f;
  float m_FadeOutVolume = 0.0f;
  float m_Volume = 0.0f;
  float m_VolumeRate = 0.0f;
  float m_Timer = 0.0f;
  bool m_IgnoreStop = false;
};

}  // namespace vemlo
