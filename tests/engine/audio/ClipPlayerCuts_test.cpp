// A clip player cut while it is heard, and pitches at and beyond what the mixer can step by.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "engine/audio/AudioTestSupport.h"
#include "engine/audio/ClipPlayer.h"
#include "engine/audio/ClipSynth.h"
#include "engine/audio/MixFormat.h"
#include "engine/audio/MixerAsset.h"
#include "engine/assets/DataAssets.h"

namespace engine {
namespace {

using testing::MixerWorldTest;
using State = ClipPlayer::State;

constexpr int kWindow = mix::kDeclickFrames;
constexpr float kFrequency = 451.3f;
constexpr float kAmplitude = 0.5f;
// The largest step from one frame to the next of that sine at 48 kHz.
const float kOwnStep = 2.0f * std::numbers::pi_v<float> * kFrequency * kAmplitude / 48000.0f;

class ClipPlayerCutTest : public MixerWorldTest {
 protected:
  Ref<ClipPlayer> Sine(const std::string& name = "Player") {
    ClipPlayer::Settings settings;
    settings.clip = tone;
    settings.play_on_create = false;
    return world.CreateEntity(name)->Add<ClipPlayer>(std::move(settings));
  }
  [[nodiscard]] float MaxStep(std::int64_t from = 0) const {
    float largest = 0.0f;
    for (std::int64_t f = std::max<std::int64_t>(from, 1); f < capture.Frames(); ++f)
      largest = std::max(largest, std::fabs(capture.Left(f) - capture.Left(f - 1)));
    return largest;
  }
  [[nodiscard]] float ToneAt(std::int64_t frame) const { return tone->Samples().at(static_cast<std::size_t>(frame)); }

  std::shared_ptr<const SoundClip> tone = synth::Tone("sine", synth::Waveform::Sine, kFrequency, 2.0, kAmplitude);
};

// How a sounding player is cut.
struct Cut {
  const char* name;
  std::function<void(World&, const Ref<ClipPlayer>&)> cut;
};

const Cut kCuts[] = {
    {"Pause", [](World&, const Ref<ClipPlayer>& p) { p->Pause(); }},
    {"Stop", [](World&, const Ref<ClipPlayer>& p) { p->Stop(); }},
    {"disable", [](World&, const Ref<ClipPlayer>& p) { p->SetEnabled(false); }},
    {"deactivate the entity", [](World&, const Ref<ClipPlayer>& p) { p->GetEntity().SetSelfActive(false); }},
    {"destroy the entity now", [](World& w, const Ref<ClipPlayer>& p) { w.DestroyNow(p->EntityRef()); }},
    {"a new clip", [](World&, const Ref<ClipPlayer>& p) { p->SetClip(synth::Constant("other", 0.0f, 0.1)); }},
    {"a start scheduled later", [](World&, const Ref<ClipPlayer>& p) { p->PlayAt(p->GetWorld().Service<SoftwareMixer>().DspTime() + 1.0); }},
};

// Frames mixed before the cut: a spread over one period of the tone (106.4 frames).
const int kPhases[] = {1000, 1016, 1031, 1047, 1063, 1079, 1095};

TEST_F(ClipPlayerCutTest, ACutSoundFadesOutOverTheWindowFromWhereItWasHeard) {
  for (const Cut& cut : kCuts) {
    for (const int phase : kPhases) {
      SCOPED_TRACE(std::string(cut.name) + " after " + std::to_string(phase) + " frames");
      const auto player = Sine();
      player->Play();
      const std::int64_t start = mixer.MixedFrames();
      mixer.Mix(phase);
      cut.cut(world, player);
      const std::int64_t at = mixer.MixedFrames();
      mixer.Mix(2 * kWindow);
      EXPECT_LE(MaxStep(start), 2.0f * kOwnStep);
      // The tail is the tone going on, lowered by one window's share a frame, then silence.
      for (const int k : {0, 1, kWindow / 2, kWindow - 2}) {
        const float share = static_cast<float>(kWindow - 1 - k) / kWindow;
        EXPECT_NEAR(capture.Left(at + k), ToneAt(phase + k) * share, 1e-5f) << k;
      }
      EXPECT_EQ(capture.FirstSound(at + kWindow - 1), -1);
      if (player) world.DestroyNow(player->EntityRef());
    }
  }
}

TEST_F(ClipPlayerCutTest, ADestroyAtTheEndOfTheFrameFadesOutToo) {
  const auto player = Sine();
  player->Play();
  world.Step(0.0241f);
  world.Destroy(player->EntityRef());  // after this frame's audio pass
  world.Step(0.0241f);
  EXPECT_FALSE(player);
  const std::int64_t at = mixer.MixedFrames();
  ASSERT_GT(std::fabs(ToneAt(at)), 0.4f) << "cut near a peak, where a hard cut steps furthest";
  world.Step(0.0241f);
  EXPECT_LE(MaxStep(), 2.0f * kOwnStep);
  EXPECT_EQ(capture.FirstSound(at + kWindow - 1), -1);
}

// A mixer asset destroyed while its groups sound: what they pass on fades out as a cut sound does,
// at the gain last heard, and then the players routed to it are heard no more.
TEST_F(ClipPlayerCutTest, DestroyingTheMixerOfASoundingGroupFadesItOutOverTheWindow) {
  auto& assets = world.Service<DataAssets>();
  for (const int phase : kPhases) {
    SCOPED_TRACE(phase);
    auto mix = std::make_shared<MixerAsset>();
    mix->AddGroup("SE", "Master", -6.0f);
    mix->AddGroup("UI", "SE");
    assets.Register("mixers/cut" + std::to_string(phase), mix);
    const float gain = mix->Group("SE")->Gain();
    const auto player = Sine();
    player->SetOutput(mix->Group("UI"));
    player->Play();
    const std::int64_t start = mixer.MixedFrames();
    mixer.Mix(phase);
    assets.Destroy(mix);
    const std::int64_t at = mixer.MixedFrames();
    mixer.Mix(2 * kWindow + 300);  // more than a chunk: the fade ends inside it
    EXPECT_LE(MaxStep(start), 2.0f * kOwnStep * gain);
    for (const int k : {0, 1, kWindow / 2, kWindow - 2}) {
      const float share = static_cast<float>(kWindow - 1 - k) / kWindow;
      EXPECT_NEAR(capture.Left(at + k), ToneAt(phase + k) * gain * share, 1e-5f) << k;
    }
    EXPECT_EQ(capture.FirstSound(at + kWindow - 1), -1) << "silent once the window has passed";
    EXPECT_TRUE(player->IsPlaying()) << "the player plays on, into a group that leads nowhere";
    world.DestroyNow(player->EntityRef());
    mixer.Mix(kWindow);
  }
}

TEST_F(ClipPlayerCutTest, AResumedSoundFadesInAndGoesOnFromTheFrameItFrozeAt) {
  for (const int phase : kPhases) {
    SCOPED_TRACE(phase);
    const auto player = Sine();
    player->Play();
    const std::int64_t start = mixer.MixedFrames();
    mixer.Mix(phase);
    player->Pause();
    EXPECT_DOUBLE_EQ(player->PlaybackSeconds(), phase / 48000.0) << "frozen where it was paused";
    mixer.Mix(1000);
    EXPECT_EQ(capture.FirstSound(start + phase + kWindow - 1), -1) << "silent once the tail has faded";
    player->Resume();
    const std::int64_t resumed = mixer.MixedFrames();
    mixer.Mix(3 * kWindow);
    EXPECT_LE(MaxStep(start), 2.0f * kOwnStep);
    for (const int k : {0, 1, kWindow / 2, kWindow - 1})
      EXPECT_NEAR(capture.Left(resumed + k), ToneAt(phase + k) * static_cast<float>(k + 1) / kWindow, 1e-5f) << k;
    for (const int k : {kWindow, kWindow + 1, 2 * kWindow + 7})
      EXPECT_NEAR(capture.Left(resumed + k), ToneAt(phase + k), 1e-6f) << k;
    world.DestroyNow(player->EntityRef());
    mixer.Mix(kWindow);
  }
}

TEST_F(ClipPlayerCutTest, PausedAndResumedBeforeAnythingIsMixedChangesNothing) {
  const auto player = Sine();
  player->Play();
  mixer.Mix(1031);
  player->Pause();
  player->Resume();
  player->Pause();  // nothing heard of the fade-in yet: no second tail
  player->Resume();
  mixer.Mix(1000);
  // The first tail fades out while the fade-in rises over the same frames of the tone.
  for (const int k : {0, kWindow / 3, kWindow - 1, kWindow + 5, 800})
    EXPECT_NEAR(capture.Left(1031 + k), ToneAt(1031 + k), 1e-5f) << k;
}

TEST_F(ClipPlayerCutTest, ARestartKeepsItsOnsetExactWhileTheOldSoundFadesBeneathIt) {
  const auto player = Sine();
  player->Play();
  mixer.Mix(1047);
  const auto square = synth::Tone("square", synth::Waveform::Square, 100.0f, 1.0, 0.25f);
  const auto other = world.CreateEntity("Other")->Add<ClipPlayer>(ClipPlayer::Settings{square, 1.0f, 1.0f, false, false, nullptr});
  other->PlayAt(mixer.DspTime() + 0.001);  // 48 frames in
  player->Play();                          // the tone again, from its first frame, now
  mixer.Mix(kWindow);
  const float share = static_cast<float>(kWindow - 1 - 100) / kWindow;
  EXPECT_NEAR(capture.Left(1047 + 100), ToneAt(100) + ToneAt(1047 + 100) * share + 0.25f, 1e-5f);
  EXPECT_NEAR(capture.Left(1047 + 47), ToneAt(47) + ToneAt(1047 + 47) * (kWindow - 48.0f) / kWindow, 1e-5f);
  EXPECT_EQ(other->GetState(), State::Sounding);
}

// --- pitch bounds

struct PitchRow {
  float asked;
  float plays;
  int rate;  // of the clip it plays
};

const PitchRow kPitchRows[] = {
    {ClipPlayer::kMinPitch, ClipPlayer::kMinPitch, 8000},
    {ClipPlayer::kMinPitch * 0.99f, ClipPlayer::kMinPitch, 8000},
    {1.2e-10f, ClipPlayer::kMinPitch, 8000},  // 8 kHz at -365 semitones, once a division by zero
    {FLT_MIN / 4.0f, ClipPlayer::kMinPitch, 8000},
    {ClipPlayer::kMaxPitch, ClipPlayer::kMaxPitch, 192000},
    {ClipPlayer::kMaxPitch * 1.01f, ClipPlayer::kMaxPitch, 192000},
    {1e12f, ClipPlayer::kMaxPitch, 192000},  // once beyond the step's 64 bits
    {FLT_MAX, ClipPlayer::kMaxPitch, 192000},
};

TEST_F(ClipPlayerCutTest, PitchesBeyondTheMixersStepAreHeldAtItsBoundsWithOneWarningEach) {
  for (const PitchRow& row : kPitchRows) {
    SCOPED_TRACE(row.asked);
    log->Clear();
    const bool beyond = row.asked != row.plays;
    const auto clip = synth::Tone("tone", synth::Waveform::Sine, 500.0f, 2.0, 0.5f, {}, row.rate);
    // Asked in the constructor (told once the player has an entity) and then again.
    const auto player = world.CreateEntity("Held")->Add<ClipPlayer>(ClipPlayer::Settings{clip, 1.0f, row.asked, true, false, nullptr});
    EXPECT_EQ(player->Pitch(), row.plays);
    player->SetPitch(row.asked);
    const auto warnings = log->Texts(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), beyond ? 1u : 0u);
    if (beyond) {
      EXPECT_THAT(warnings[0], ::testing::StartsWith(R"(The clip player on "Held" cannot play at a pitch of )"));
      EXPECT_THAT(warnings[0], ::testing::HasSubstr(row.asked < 1 ? "the lowest ratio the mixer steps by" : "the highest"));
    }
    player->Play();
    mixer.Mix(480);  // 10 ms: the clip moves on by 10 ms x the pitch, looping
    EXPECT_NEAR(player->PlaybackSeconds(), std::fmod(0.01 * row.plays, 2.0), 1e-6 + 1e-6 * row.plays);
    EXPECT_TRUE(player->IsPlaying());
    world.DestroyNow(player->EntityRef());
  }
  const auto player = Sine();
  for (const float refused : {0.0f, -1.0f, NAN, INFINITY, -INFINITY})
    EXPECT_THROW(player->SetPitch(refused), ArgumentOutOfRangeError) << refused;
}

}  // namespace
}  // namespace engine
