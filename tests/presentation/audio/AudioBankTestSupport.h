#pragma once
// A world with a listener, a seeded random source and the data-asset service, and banks made in
// code and registered the way loaded ones are (so their enable hook runs).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/WorldTestSupport.h"
#include "engine/assets/DataAssets.h"
#include "engine/audio/ClipSynth.h"
#include "engine/audio/SoftwareMixer.h"
#include "engine/audio/SoundListener.h"
#include "engine/platform/RandomSource.h"
#include "presentation/audio/AudioBank.h"

namespace vemlo::testing {

using Clip = std::shared_ptr<const engine::SoundClip>;

// A clip of one value (its level is plain to read in a mix), mono at 48 kHz.
inline Clip Level(const std::string& name, float value, double seconds) {
  return engine::synth::Constant(name, value, seconds);
}

class AudioWorldTest : public engine::testing::WorldTest {
 protected:
  AudioWorldTest() {
    world.Service<engine::RandomSource>().Seed(19);
    parent = world.CreateEntity("Sounds");
  }

  // A bank at "banks/<name>", enabled like a loaded one.
  std::shared_ptr<AudioBank> MakeBank(const std::string& name, E_AUDIO_BANK_TYPE type, std::vector<Clip> clips) {
    auto bank = std::make_shared<AudioBank>();
    bank->m_BankType = type;
    bank->m_AudioClips = std::move(clips);
    assets.Register("banks/" + name, bank);
    return bank;
  }

  engine::Transform* Parent() { return &parent->GetTransform(); }
  void Steps(int count, float dt = 0.25f) {
    for (int i = 0; i < count; ++i) world.Step(dt);
  }

  engine::DataAssets& assets = world.Service<engine::DataAssets>();
  engine::SoftwareMixer& mixer = world.Service<engine::SoftwareMixer>();
  engine::Ref<engine::Entity> parent;
};

// With a listener of its own (the audio system brings one otherwise).
class AudioBankWorldTest : public AudioWorldTest {
 protected:
  AudioBankWorldTest() { world.CreateEntity("Ears")->Add<engine::SoundListener>(); }
};

}  // namespace vemlo::testing
