/*
 * Routes calls by name to the banks and mixer controls that do the work. OnCreated fills the two
 * registries from the startup lists and adds the listener; after that a call looks up its object,
 * does nothing or returns a neutral result if the lookup gives null, and otherwise forwards.
 * Played voices get entities under this object's transform. Calls on categories or on all banks
 * walk the registry instead and skip destroyed banks.
 */
#include "presentation/audio/AudioSystem.h"

#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/audio/SoundListener.h"
#include "engine/math/Vector3.h"

namespace vemlo {

AudioSystem::AudioSystem(std::vector<std::shared_ptr<AudioBank>> startupBanks,
                         std::vector<std::shared_ptr<AudioMixerControl>> startupMixerControls)
    : m_StartupBanks(std::move(startupBanks)), m_StartupMixerControls(std::move(startupMixerControls)) {}

void AudioSystem::OnCreated() {
  // The base hook goes first because the test below depends on which object has become the
  // instance.
  Singleton<AudioSystem>::OnCreated();
  // A duplicate that did not become the instance registers nothing and makes no second listener.
  if (GetInstance() != engine::RefTo(this)) return;
  for (const auto& bank : m_StartupBanks) RegisterBank(bank);
  for (const auto& control : m_StartupMixerControls) RegisterMixerControl(control);
  // Made as a child of this object's entity and put at the origin.
  const auto listener = GetWorld().CreateEntity(std::string(kListenerName), EntityRef());
  listener->GetTransform().SetPosition(engine::Vector3::Zero());
  listener->Add<engine::SoundListener>();
  m_Listener = listener;
}

void AudioSystem::RegisterBank(const std::shared_ptr<AudioBank>& bank) {
  // Null entries are skipped, so a gap in a startup list does no harm.
  if (bank) m_Banks.Add(bank->Name(), bank);
}

void AudioSystem::RegisterMixerControl(const std::shared_ptr<AudioMixerControl>& control) {
  if (control) m_MixerControls.Add(control->Name(), control);
}

// Unlike UnregisterBankAll, this neither stops nor destroys the bank; voices already playing go
// on, but can no longer be stopped by name here.
void AudioSystem::UnregisterBank(std::string_view bankName) { m_Banks.Remove(bankName); }

void AudioSystem::UnregisterBankAll() {
  auto& assets = GetWorld().Service<engine::DataAssets>();
  // Destroying comes before Clear, which would leave no list of banks to destroy.
  for (const auto& bank : m_Banks.All()) assets.Destroy(bank);
  m_Banks.Clear();
}

std::shared_ptr<AudioBank> AudioSystem::GetAudioBank(std::string_view bankName) const { return m_Banks.Find(bankName); }

std::shared_ptr<AudioMixerControl> AudioSystem::GetMixerControl(std::string_view controlName) const {
  return m_MixerControls.Find(controlName);
}

// The registry may still list a bank that was destroyed elsewhere, so each one is tested before
// the call.
template <class F>
void AudioSystem::ForEachBank(F&& call) {
  for (const auto& bank : m_Banks.All())
    if (bank && !bank->IsDestroyed()) call(*bank);
}

AudioPlayResult AudioSystem::Play(std::string_view bankName) {
  // The local shared pointer keeps the bank alive for the length of the call.
  const auto bank = GetAudioBank(bankName);
  return bank ? bank->Play(&GetTransform()) : AudioPlayResult::NotRegistered;
}

AudioPlayResult AudioSystem::Play(std::string_view bankName, float volumeRate) {
  const auto bank = GetAudioBank(bankName);
  return bank ? bank->Play(&GetTransform(), volumeRate) : AudioPlayResult::NotRegistered;
}

AudioPlayResult AudioSystem::Play(std::string_view bankName, float volumeRate, float fadeInTime) {
  const auto bank = GetAudioBank(bankName);
  return bank ? bank->Play(&GetTransform(), volumeRate, fadeInTime) : AudioPlayResult::NotRegistered;
}

void AudioSystem::Stop(std::string_view bankName) {
  if (const auto bank = GetAudioBank(bankName)) bank->Stop();
}

void AudioSystem::Stop(std::string_view bankName, float fadeOutTime) {
  if (const auto bank = GetAudioBank(bankName)) bank->Stop(fadeOutTime);
}

void AudioSystem::StopCategory(int category) {
  // Compares the bank's current m_Category at each call, so a bank whose category changes needs no
  // new registration.
  ForEachBank([&](AudioBank& bank) {
    if (bank.m_Category == category) bank.Stop();
  });
}

void AudioSystem::StopCategory(int category, float fadeOutTime) {
  ForEachBank([&](AudioBank& bank) {
    if (bank.m_Category == category) bank.Stop(fadeOutTime);
  });
}

void AudioSystem::StopAll() {
  ForEachBank([](AudioBank& bank) { bank.Stop(); });
}

void AudioSystem::StopAll(float fadeOutTime) {
  ForEachBank([&](AudioBank& bank) { bank.Stop(fadeOutTime); });
}

void AudioSystem::Pause(std::string_view bankName) {
  if (const auto bank = GetAudioBank(bankName)) bank->Pause();
}

void AudioSystem::PauseAll() {
  ForEachBank([](AudioBank& bank) { bank.Pause(); });
}

void AudioSystem::UnPause(std::string_view bankName) {
  if (const auto bank = GetAudioBank(bankName)) bank->UnPause();
}

void AudioSystem::UnPauseAll() {
  ForEachBank([](AudioBank& bank) { bank.UnPause(); });
}

// Has its own loop because ForEachBank cannot stop early. Asking a bank also prunes its dead
// voices, which is why this method is not const.
bool AudioSystem::IsPlayingAny() {
  for (const auto& bank : m_Banks.All())
    if (bank && !bank->IsDestroyed() && bank->IsPlaying()) return true;
  return false;
}

float AudioSystem::GetControlValue(std::string_view controlName) {
  const auto control = GetMixerControl(controlName);
  // A missing control gives the same 0 as a control at the bottom of its range, so a caller cannot
  // tell the two apart.
  return control ? control->GetValue() : 0.0f;
}

void AudioSystem::SetControlValue(std::string_view controlName, float rate) {
  if (const auto control = GetMixerControl(controlName)) control->SetValue(rate);
}

void AudioSystem::SetControlDefaultValue(std::string_view controlName) {
  if (const auto control = GetMixerControl(controlName)) control->SetDefault();
}

void AudioSystem::SetControlDefaultValueAll() {
  // Walks the startup list, not the registry, so a startup control that lost its name to an
  // earlier one is still set to its default.
  for (const auto& control : m_StartupMixerControls)
    if (control && !control->IsDestroyed()) control->SetDefault();
}

}  // namespace vemlo
