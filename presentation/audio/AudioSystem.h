#pragma once
// The front of the audio service: a scene singleton that registers audio banks and mixer controls
// by their asset names, plays, stops, pauses and resumes banks by name, stops whole categories, and
// reads and writes mixer controls by name. When it is created it registers its startup banks and
// controls and makes the scene's listener, a child entity "AudioListener".
//
// Every operation by name does nothing (or returns 0 or false) when no bank or control of that name
// is registered or the registered object has been destroyed. It holds references to banks and
// controls and owns only the listener entity. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Entity.h"
#include "foundation/singletons/Singleton.h"
#include "presentation/audio/AudioBank.h"
#include "presentation/audio/AudioMixerControl.h"
#include "presentation/audio/AudioPlayResult.h"
#include "presentation/audio/NamedRegistry.h"

namespace vemlo {

class AudioSystem : public Singleton<AudioSystem> {
 public:
  static constexpr std::string_view kListenerName = "AudioListener";

  AudioSystem() = default;
  // The startup lists are editor values: they are in place before the creation hook runs.
  AudioSystem(std::vector<std::shared_ptr<AudioBank>> startupBanks,
              std::vector<std::shared_ptr<AudioMixerControl>> startupMixerControls);

  // Under the object's asset name, unless that name is registered already (the first one wins).
  void RegisterBank(const std::shared_ptr<AudioBank>& bank);
  void RegisterMixerControl(const std::shared_ptr<AudioMixerControl>& control);
  void UnregisterBank(std::string_view bankName);
  // Destroys every registered bank at once (each stops its voices), then empties the registry.
  void UnregisterBankAll();

  // The bank's play under this system's transform; volume rate 1 and the bank's fade-in when not given.
  AudioPlayResult Play(std::string_view bankName);
  AudioPlayResult Play(std::string_view bankName, float volumeRate);
  AudioPlayResult Play(std::string_view bankName, float volumeRate, float fadeInTime);
  void Stop(std::string_view bankName);
  void Stop(std::string_view bankName, float fadeOutTime);
  // Every registered bank of the category, with its own fade-out or the one given.
  void StopCategory(int category);
  void StopCategory(int category, float fadeOutTime);
  void StopAll();
  void StopAll(float fadeOutTime);
  void Pause(std::string_view bankName);
  void PauseAll();
  void UnPause(std::string_view bankName);
  void UnPauseAll();
  // True when a registered bank plays (stops at the first).
  [[nodiscard]] bool IsPlayingAny();

  // The control's rate (0 when there is no such control).
  [[nodiscard]] float GetControlValue(std::string_view controlName);
  void SetControlValue(std::string_view controlName, float rate);
  void SetControlDefaultValue(std::string_view controlName);
  // The defaults of the startup controls only, not of controls registered later.
  void SetControlDefaultValueAll();

  [[nodiscard]] const engine::Ref<engine::Entity>& Listener() const noexcept { return m_Listener; }
  [[nodiscard]] std::vector<std::string> BankNames() const { return m_Banks.Names(); }
  [[nodiscard]] std::vector<std::string> MixerControlNames() const { return m_MixerControls.Names(); }

 protected:
  void OnCreated() override;

 private:
  [[nodiscard]] std::shared_ptr<AudioBank> GetAudioBank(std::string_view bankName) const;
  [[nodiscard]] std::shared_ptr<AudioMixerControl> GetMixerControl(std::string_view controlName) const;
  template <class F>
  void ForEachBank(F&& call);

  std::vector<std::shared_ptr<AudioBank>> m_StartupBanks;
  std::vector<std::shared_ptr<AudioMixerControl>> m_StartupMixerControls;
  NamedRegistry<AudioBank> m_Banks;
  NamedRegistry<AudioMixerControl> m_MixerControls;
  engine::Ref<engine::Entity> m_Listener;
};

}  // namespace vemlo
