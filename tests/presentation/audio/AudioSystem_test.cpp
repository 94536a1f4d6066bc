/*
 * Checks volume controls on their own, then the audio system that plays banks and drives those
 * controls by name. The conversion tests need only a bare control; the system tests share a
 * fixture with a mixer of two exposed group volumes, and pass banks and controls to a system added
 * to a world entity. The system keeps a static instance, so the fixture resets it around each
 * test. Game time moves when a test steps the world, so a stopped voice is checked after further
 * steps. The last test records the mix and compares it with a schedule worked out by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/ByteTestSupport.h"
#include "engine/audio/MixerAsset.h"
#include "engine/audio/WavFile.h"
#include "presentation/audio/AudioBankTestSupport.h"
#include "presentation/audio/AudioMixerControl.h"
#include "presentation/audio/AudioSystem.h"

namespace vemlo {
namespace {

using ::testing::ElementsAre;
using testing::Level;
using ControlType = E_AUDIO_MIXER_CONTROL_TYPE;

// --- the mapping between rates and parameter values

struct ConversionCase {
  const char* label;
  ControlType type;
  float min;
  float max;
  float rate;   // in
  float value;  // out of ConvertRateToValue
};

std::shared_ptr<AudioMixerControl> Control(ControlType type, float min, float max) {
  auto control = std::make_shared<AudioMixerControl>();
  control->m_ValueType = type;
  control->m_MinValue = min;
  control->m_MaxValue = max;
  return control;
}

TEST(AudioMixerControl, TheConstantIsTheFloatOfItsBits) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(AudioMixerControl::TEN_DIVIDE_LOG10_2), 0x4204E08Bu);
  EXPECT_FLOAT_EQ(AudioMixerControl::TEN_DIVIDE_LOG10_2, 33.21928f);
}

// In decibels a rate above 0 becomes max + TEN_DIVIDE_LOG10_2 * log10(rate), so 0.5 with max -20
// gives -30. Min is the result for rate 0 and no lower bound: 0.001 gives about -99.66. The linear
// type interpolates, -80 + 100 * 0.5 = -30. Rates are clamped to 0..1 first.
TEST(AudioMixerControl, RatesBecomeValues) {
  const auto db = ControlType::DB;
  const auto linear = ControlType::LINEAR;
  const auto other = static_cast<ControlType>(5);
  const ConversionCase cases[] = {
      {"DB rate 1", db, -80, 0, 1.0f, 0.0f},
      {"DB rate 0", db, -80, 0, 0.0f, -80.0f},
      {"DB rate 0.5", db, -80, 0, 0.5f, -10.0f},
      {"DB rate 0.25", db, -80, 0, 0.25f, -20.0f},
      {"DB rate 1.7 acts as 1", db, -80, 0, 1.7f, 0.0f},
      {"DB rate -1 acts as 0", db, -80, 0, -1.0f, -80.0f},
      {"DB rate 0.001 is not clamped to min", db, -80, 0, 0.001f, -99.6578f},
      {"DB max -20, rate 1", db, -80, -20, 1.0f, -20.0f},
      {"DB max -20, rate 0.99 is below max", db, -80, -20, 0.99f, -20.1450f},
      {"DB max -20, rate 0.5", db, -80, -20, 0.5f, -30.0f},
      {"LINEAR rate 0.5", linear, -80, 20, 0.5f, -30.0f},
      {"LINEAR rate 1.7", linear, -80, 20, 1.7f, 20.0f},
      {"LINEAR rate -1", linear, -80, 20, -1.0f, -80.0f},
      {"unknown type: the clamped rate", other, -80, 0, 0.3f, 0.3f},
      {"unknown type, rate 1.7", other, -80, 0, 1.7f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NEAR(Control(c.type, c.min, c.max)->ConvertRateToValue(c.rate), c.value, 1e-4f);
  }
}

// The decibel inverse is 2 to the power (value - max) / 10, for example 2^((-30 + 20) / 10) = 0.5,
// with 0 at or below min and 1 at or above max. A linear range that is empty or backwards gives
// rate 0; dividing by the empty range 5..5 would be 0 / 0.
TEST(AudioMixerControl, ValuesBecomeRates) {
  const auto db = ControlType::DB;
  const auto linear = ControlType::LINEAR;
  const auto other = static_cast<ControlType>(5);
  // Here `value` is the input and `rate` the result.
  const ConversionCase cases[] = {
      {"DB -10", db, -80, 0, 0.5f, -10.0f},
      {"DB -20", db, -80, 0, 0.25f, -20.0f},
      {"DB at min", db, -80, 0, 0.0f, -80.0f},
      {"DB at max", db, -80, 0, 1.0f, 0.0f},
      {"DB above max", db, -80, 0, 1.0f, 6.0f},
      {"DB below min", db, -80, 0, 0.0f, -100.0f},
      {"DB max -20, -30", db, -80, -20, 0.5f, -30.0f},
      {"DB max -20, at max", db, -80, -20, 1.0f, -20.0f},
      {"LINEAR -30", linear, -80, 20, 0.5f, -30.0f},
      {"LINEAR 50 is past max", linear, -80, 20, 1.0f, 50.0f},
      {"LINEAR an empty range", linear, 5, 5, 0.0f, 5.0f},
      {"LINEAR a range written backwards", linear, 20, -80, 0.0f, 50.0f},
      {"unknown type: the clamped value", other, -80, 0, 0.0f, 5.0f},
      {"unknown type, inside", other, -80, 0, -3.0f, -3.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NEAR(Control(c.type, c.min, c.max)->ConvertValueToRate(c.value), c.rate, 1e-4f);
  }
  // Both ways again for the rates between the ends.
  const auto volume = Control(db, -80, 0);
  // Even rate 0.1 lands at about -33.2 dB, well above min. A rate such as 0.001 would not survive
  // the trip, since its -99.66 dB reads back as 0.
  for (const float rate : {0.1f, 0.33f, 0.5f, 0.9f}) EXPECT_NEAR(volume->ConvertValueToRate(volume->ConvertRateToValue(rate)), rate, 1e-5f);
}

// --- the system

class AudioSystemTest : public testing::AudioWorldTest {
 protected:
  // Clears the static instance first, so that the system a test creates becomes the instance
  // whatever ran before. The groups are there before Bank looks one up by name.
  AudioSystemTest() {
    AudioSystem::ResetForTests();
    mix->AddGroup("BGM");
    mix->AddGroup("SE", "Master", -6.0f);
    mix->ExposeVolume("BGMVolume", "BGM");
    mix->ExposeVolume("SEVolume", "SE");
    assets.Register("audio/main", mix);
  }
  ~AudioSystemTest() override { AudioSystem::ResetForTests(); }

  // Makes a bank with one clip of constant level lasting 10 s, longer than the few steps these
  // tests take, so a voice that is gone was stopped and did not reach its end. Tests can load the
  // bank again from "banks/" plus its name.
  std::shared_ptr<AudioBank> Bank(const std::string& name, int category = 0, const std::string& group = "SE") {
    auto bank = MakeBank(name, E_AUDIO_BANK_TYPE::SEQUENCE, {Level(name, 0.5f, 10.0)});
    bank->m_Category = category;
    bank->m_MixerTrack = mix->Group(group);
    return bank;
  }
  // The fallback is in decibels, not a rate: -6 puts the group at -6 dB when the default is
  // applied.
  std::shared_ptr<AudioMixerControl> VolumeControl(const std::string& name, const std::string& parameter, float fallback) {
    auto control = Control(ControlType::DB, -80.0f, 0.0f);
    control->m_TargetMixer = mix;
    control->m_ExposedParameter = parameter;
    control->m_DefaultValue = fallback;
    assets.Register("controls/" + name, control);
    return control;
  }
  engine::Ref<AudioSystem> MakeSystem(std::vector<std::shared_ptr<AudioBank>> banks,
                                      std::vector<std::shared_ptr<AudioMixerControl>> controls = {},
                                      const std::string& entity = "Audio") {
    return world.CreateEntity(entity)->Add<AudioSystem>(std::move(banks), std::move(controls));
  }

  std::shared_ptr<engine::MixerAsset> mix = std::make_shared<engine::MixerAsset>();
};

TEST_F(AudioSystemTest, StartupBanksAndControlsAreRegisteredInOrderAndTheFirstNameWins) {
  const auto first = Bank("click");
  auto twin = std::make_shared<AudioBank>();  // same asset name, another path
  twin->m_AudioClips = {Level("twin", 0.1f, 1.0)};
  assets.Register("other/click", twin);
  const auto system = MakeSystem({first, Bank("boom"), twin, nullptr}, {VolumeControl("bgm", "BGMVolume", -6.0f)});
  EXPECT_THAT(system->BankNames(), ElementsAre("click", "boom"));
  EXPECT_THAT(system->MixerControlNames(), ElementsAre("bgm"));
  EXPECT_EQ(system->Play("click"), AudioPlayResult::Played);
  EXPECT_EQ(first->Voices().size(), 1u);
  EXPECT_TRUE(twin->Voices().empty());
  EXPECT_EQ(first->Voices().front()->GetEntity().Parent(), system->EntityRef());  // under the system
  EXPECT_EQ(system->Play("nothing"), AudioPlayResult::NotRegistered);
  EXPECT_EQ(system->GetControlValue("nothing"), 0.0f);
}

TEST_F(AudioSystemTest, ItMakesTheListenerAsAChildAtTheWorldOrigin) {
  const auto entity = world.CreateEntity("Audio");
  // A parent away from the origin tells a listener at the world origin from one at a zero offset,
  // which would be at (5, 2, 0).
  entity->GetTransform().SetPosition({5.0f, 2.0f, 0.0f});
  const auto system = entity->Add<AudioSystem>();
  const auto listener = system->Listener();
  ASSERT_TRUE(listener);
  EXPECT_EQ(listener->Name(), "AudioListener");
  EXPECT_EQ(listener->Parent(), entity);
  EXPECT_TRUE(listener->FindComponent<engine::SoundListener>());
  EXPECT_EQ(listener->GetTransform().Position(), engine::Vector3::Zero());
  EXPECT_EQ(mixer.HearingListener(), listener->FindComponent<engine::SoundListener>().Get().get());
}

TEST_F(AudioSystemTest, ASecondSystemThatIsNotTheInstanceRegistersNothingAndMakesNoListener) {
  const auto system = MakeSystem({Bank("one")});
  const auto duplicate = MakeSystem({Bank("two")}, {}, "Audio 2");
  EXPECT_EQ(AudioSystem::GetInstance(), system);
  EXPECT_TRUE(duplicate->BankNames().empty());
  EXPECT_FALSE(duplicate->Listener());
  EXPECT_EQ(duplicate->GetEntity().ChildCount(), 0u);
  system->Play("one");
  world.Step(0.25f);
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), 0u);  // one listener: nothing to warn about
}

TEST_F(AudioSystemTest, OperationsOnADestroyedOrUnregisteredBankDoNothing) {
  const auto gone = Bank("gone");
  const auto kept = Bank("kept");
  const auto system = MakeSystem({gone, kept});
  system->Play("gone");
  assets.Destroy(gone);  // its voice is stopped with the bank
  EXPECT_EQ(system->Play("gone"), AudioPlayResult::NotRegistered);
  system->Stop("gone");
  system->Pause("gone");
  system->UnPause("gone");
  EXPECT_THAT(system->BankNames(), ElementsAre("gone", "kept"));  // it stays registered
  Steps(2);
  EXPECT_FALSE(system->IsPlayingAny());

  system->Play("kept");
  EXPECT_TRUE(system->IsPlayingAny());
  system->UnregisterBank("kept");
  EXPECT_EQ(system->Play("kept"), AudioPlayResult::NotRegistered);
  // Unregistering only takes the bank out of the system, and this question covers registered
  // banks. The voice of "kept" goes on, which shows when registering the bank again makes the
  // answer true without another Play.
  EXPECT_FALSE(system->IsPlayingAny());
  system->RegisterBank(kept);
  EXPECT_TRUE(system->IsPlayingAny());
}

TEST_F(AudioSystemTest, UnregisteringAllDestroysTheBanksAndStopsTheirVoices) {
  const auto a = Bank("a");
  const auto b = Bank("b");
  // Unregistering all has to end the voice of such a bank too, or it would outlive its bank.
  b->m_IgnoreStop = true;
  const auto system = MakeSystem({a, b});
  system->Play("a");
  system->Play("b");
  // Taken before the call that destroys the bank. The reference turns false once the voice itself
  // is gone.
  const auto stubborn = b->Voices().front();
  system->UnregisterBankAll();
  EXPECT_TRUE(a->IsDestroyed());
  EXPECT_TRUE(b->IsDestroyed());
  EXPECT_TRUE(system->BankNames().empty());
  EXPECT_FALSE(assets.IsLoaded("banks/a"));
  EXPECT_TRUE(stubborn->IsStopping());
  Steps(2);
  EXPECT_FALSE(stubborn);
}

TEST_F(AudioSystemTest, StoppingACategoryLeavesTheOthersPlaying) {
  const auto system = MakeSystem({Bank("three a", 3), Bank("one", 1), Bank("three b", 3)});
  for (const char* name : {"three a", "one", "three b"}) system->Play(name);
  system->StopCategory(3, 0.0f);
  Steps(2);
  // The banks were passed as temporaries, so they are fetched again by path. These are the
  // instances the system plays, not fresh copies.
  const auto banks = std::vector<std::shared_ptr<AudioBank>>{assets.Load<AudioBank>("banks/three a"),
                                                             assets.Load<AudioBank>("banks/one"),
                                                             assets.Load<AudioBank>("banks/three b")};
  EXPECT_FALSE(banks[0]->IsPlaying());
  EXPECT_TRUE(banks[1]->IsPlaying());
  EXPECT_FALSE(banks[2]->IsPlaying());
  EXPECT_TRUE(system->IsPlayingAny());
  system->StopAll(0.0f);
  Steps(2);
  EXPECT_FALSE(system->IsPlayingAny());
}

TEST_F(AudioSystemTest, PauseAllHoldsEveryBankAndUnPauseAllResumesThem) {
  const auto system = MakeSystem({Bank("a"), Bank("b")});
  system->Play("a");
  system->Play("b");
  world.Step(0.25f);
  system->PauseAll();
  const auto a = assets.Load<AudioBank>("banks/a");
  EXPECT_FALSE(a->Voices().front()->AudioSources().front()->IsPlaying());
  EXPECT_TRUE(a->IsPlaying());  // a paused voice is alive
  system->UnPauseAll();
  EXPECT_TRUE(a->Voices().front()->AudioSources().front()->IsPlaying());
}

TEST_F(AudioSystemTest, ControlsReadAndWriteTheMixerByName) {
  const auto bgm = VolumeControl("bgm", "BGMVolume", -6.0f);
  const auto se = VolumeControl("se", "SEVolume", -12.0f);
  const auto system = MakeSystem({}, {bgm});
  system->RegisterMixerControl(se);
  system->SetControlValue("bgm", 0.5f);
  EXPECT_NEAR(mix->Group("BGM")->VolumeDb(), -10.0f, 1e-4f);
  EXPECT_NEAR(system->GetControlValue("bgm"), 0.5f, 1e-5f);
  system->SetControlValue("bgm", 1.7f);
  EXPECT_EQ(mix->Group("BGM")->VolumeDb(), 0.0f);
  system->SetControlDefaultValue("bgm");
  EXPECT_EQ(mix->Group("BGM")->VolumeDb(), -6.0f);

  system->SetControlValue("bgm", 0.0f);
  system->SetControlValue("se", 0.0f);
  // The control bgm came with the system and returns to -6 dB. The control se was added later by
  // RegisterMixerControl, so it keeps the -80 dB of rate 0.
  system->SetControlDefaultValueAll();  // the startup controls only
  EXPECT_EQ(mix->Group("BGM")->VolumeDb(), -6.0f);
  EXPECT_EQ(mix->Group("SE")->VolumeDb(), -80.0f);
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), 0u);
}

// The failure has to be told apart from a value of 0 before any conversion, because 0 dB is this
// control's max and would convert to rate 1.
TEST_F(AudioSystemTest, AParameterThatCannotBeReadIsAWarningAndRateZero) {
  const auto lost = VolumeControl("lost", "Missing", 0.0f);
  const auto system = MakeSystem({}, {lost});
  EXPECT_EQ(system->GetControlValue("lost"), 0.0f);  // not the full volume that the value 0 would mean
  system->SetControlValue("lost", 0.5f);
  EXPECT_THAT(log->Texts(engine::LogLevel::Warning),
              ElementsAre(R"(The mixer control "lost" cannot read the parameter "Missing" of the mixer "audio/main": it reads as rate 0.)",
                          R"(The mixer control "lost" cannot write the parameter "Missing" of the mixer "audio/main".)"));
  lost->m_TargetMixer = nullptr;
  EXPECT_EQ(lost->GetValue(), 0.0f);
  EXPECT_THAT(log->Texts(engine::LogLevel::Warning).back(), ::testing::HasSubstr(R"("Missing" of no mixer)"));
}

// --- end to end: banks played by name through the frame loop, the mix written and read back

// Calls its action at one frame of the loop, as game code would from its per-frame callback.
class Cue : public engine::Component {
 public:
  // The action runs in the frame whose count equals the given number. Actions that capture a
  // test's locals by reference need those locals to live until the last step.
  Cue(std::int64_t frame, std::function<void()> action) : frame_(frame), action_(std::move(action)) {}

 protected:
  void OnFrame() override {
    if (GetWorld().GetTime().FrameCount() == frame_) action_();
  }

 private:
  std::int64_t frame_;
  std::function<void()> action_;
};

// Each step of 1/60 s mixes 800 frames at 48000 per second, so seconds turn into exact frame
// numbers. The first jingle clip lasts 0.25 * 48000 = 12000 frames; the second starts 0.1 s or
// 4800 frames later, at 16800, and lasts 6000, to 22800.
TEST_F(AudioSystemTest, TheRecordedMixHasEveryOnsetAtItsScheduledFrameAndEveryLevelWhereTheMixerPutsIt) {
  auto jingle = MakeBank("jingle", E_AUDIO_BANK_TYPE::SEQUENCE, {Level("j1", 0.8f, 0.25), Level("j2", 0.4f, 0.125)});
  jingle->m_Delay = {0.0f, 0.1f};
  jingle->m_MixerTrack = mix->Group("SE");  // -6 dB
  auto chord = MakeBank("chord", E_AUDIO_BANK_TYPE::MIX, {Level("c1", 0.2f, 0.5), Level("c2", 0.3f, 0.25)});
  // In a mix bank the delays count from the common start, so c2 begins at 14400 while c1 sounds
  // until 24000. In the sequence bank above, a delay counts from the end of the clip before.
  chord->m_Delay = {0.0f, 0.3f};
  chord->m_MixerTrack = mix->Group("BGM");  // 0 dB
  MakeSystem({jingle, chord});

  engine::testing::TemporaryFolder folder;
  const auto file = folder.Path() / "heard.wav";
  // Recording starts before the first step, so an index into the file equals the mixer's own frame
  // count and the positions noted by the cues fit directly.
  mixer.RecordTo(file);
  std::int64_t jingle_at = -1;
  std::int64_t chord_at = -1;
  const auto script = world.CreateEntity("Script");
  script->Add<Cue>(10, [&] {
    // Read in the callback, before this step is mixed, so it is the number of the first frame in
    // which the clip can sound.
    jingle_at = mixer.MixedFrames();
    EXPECT_EQ(AudioSystem::GetInstance()->Play("jingle"), AudioPlayResult::Played);
  });
  script->Add<Cue>(40, [&] {
    chord_at = mixer.MixedFrames();
    EXPECT_EQ(AudioSystem::GetInstance()->Play("chord"), AudioPlayResult::Played);
  });
  for (int frame = 0; frame < 120; ++frame) world.Step(1.0f / 60.0f);
  mixer.StopRecording();
  EXPECT_EQ(log->Count(engine::LogLevel::Warning) + log->Count(engine::LogLevel::Error), 0u);

  const auto heard = engine::ReadWavFile(file);
  ASSERT_EQ(heard->Frames(), mixer.MixedFrames());
  const auto& s = heard->Samples();
  const auto level = [&](std::int64_t frame) { return s.at(static_cast<std::size_t>(2 * frame)); };
  // -6 dB as a factor is about 0.5012, so j1 arrives at 0.8 * 0.5 * 0.5012 = 0.2005.
  const float se = std::pow(10.0f, -6.0f / 20.0f);
  const float lsb = 1.0f / 32768.0f;
  // The schedule: jingle's clips one after another, the second 0.1 s late; the chord's second 0.3 s
  // after its first. Every source plays at half the bank volume.
  struct Span {
    std::int64_t from;
    std::int64_t to;
    float level;
  };
  const Span spans[] = {
      {0, jingle_at, 0.0f},
      {jingle_at, jingle_at + 12000, 0.8f * 0.5f * se},
      {jingle_at + 12000, jingle_at + 16800, 0.0f},
      {jingle_at + 16800, jingle_at + 22800, 0.4f * 0.5f * se},
      {jingle_at + 22800, chord_at, 0.0f},
      {chord_at, chord_at + 14400, 0.2f * 0.5f},
      {chord_at + 14400, chord_at + 24000, 0.2f * 0.5f + 0.3f * 0.5f},
      {chord_at + 24000, chord_at + 26400, 0.3f * 0.5f},
      {chord_at + 26400, heard->Frames(), 0.0f},
  };
  // Frame 10 is the tenth step, so nine steps came before it. The chord's cue falls at 39 * 800 =
  // 31200, after the jingle's end at 7200 + 22800 = 30000, which keeps the silent span between
  // them from being empty.
  ASSERT_EQ(jingle_at, 9 * 800);
  for (const auto& span : spans) {
    SCOPED_TRACE(::testing::Message() << "frames " << span.from << " to " << span.to);
    ASSERT_LT(span.from, span.to);
    // The first two frames and the last one catch an onset or end that is off by a single frame.
    for (const std::int64_t frame : {span.from, span.from + 1, (span.from + span.to) / 2, span.to - 1}) {
      EXPECT_NEAR(level(frame), span.level, 1.5f * lsb) << frame;
      EXPECT_EQ(s.at(static_cast<std::size_t>(2 * frame + 1)), level(frame)) << frame;
    }
  }
  // The meters hold the loudest moment of the run: for BGM the overlap of both chord clips, 0.1 +
  // 0.15 = 0.25 or about -12.04 dBFS, for SE the first jingle clip after the group's volume, about
  // -13.96 dBFS.
  EXPECT_NEAR(mix->Group("BGM")->HeldMeter().peak_dbfs, 20.0f * std::log10(0.25f), 0.01f);
  EXPECT_NEAR(mix->Group("SE")->HeldMeter().peak_dbfs, 20.0f * std::log10(0.4f * se), 0.01f);
}

}  // namespace
}  // namespace vemlo
