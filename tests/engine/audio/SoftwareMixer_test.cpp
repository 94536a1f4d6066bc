/*
 * Plays constant, ramp and tone clips through a software mixer and checks the captured output
 * frame by frame. The fixture supplies the world, the mixer, the capture and the log; a test
 * creates players, advances the world with Step, then reads back what was mixed. Output runs at
 * 48000 frames per second, so Step(0.25f) mixes a block of 12000 frames. Calls made between two
 * steps act on the block mixed by the later one, so the order of Play, Pause and Step decides the
 * expected frame numbers. Later tests cover groups and meters, the clock, listeners and recording
 * to a file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/ByteTestSupport.h"
#include "engine/audio/AudioTestSupport.h"
#include "engine/audio/ClipPlayer.h"
#include "engine/audio/ClipSynth.h"
#include "engine/audio/MixFormat.h"
#include "engine/audio/MixerAsset.h"
#include "engine/audio/WavFile.h"
#include "engine/io/IoErrors.h"

namespace engine {
namespace {

using testing::MixerWorldTest;
using State = ClipPlayer::State;

// Turns play_on_create off so that the clip stays silent until the test calls Play or PlayAt.
// Without this the onset frames below would depend on when the player was created.
ClipPlayer::Settings Held(std::shared_ptr<const SoundClip> clip, float volume = 1.0f) {
  ClipPlayer::Settings settings;
  settings.clip = std::move(clip);
  settings.volume = volume;
  settings.play_on_create = false;
  return settings;
}

// Gives each player an entity of its own, named "Player"; the warnings checked further down quote
// that name.
class SoftwareMixerTest : public MixerWorldTest {
 protected:
  Ref<ClipPlayer> Player(ClipPlayer::Settings settings) {
    return world.CreateEntity("Player")->Add<ClipPlayer>(std::move(settings));
  }
  std::shared_ptr<const SoundClip> half = synth::Constant("half", 0.5f, 0.1);  // 4800 frames
};

TEST_F(SoftwareMixerTest, OnsetsLandOnTheExactOutputFrame) {
  // The three levels are different powers of two, so their sums are exact in float and tell which
  // players sound: 0.625 is "half" with "past", 0.75 is "half" with "inside".
  const auto now = Player(Held(half));
  const auto inside = Player(Held(synth::Constant("quarter", 0.25f, 0.01)));
  const auto past = Player(Held(synth::Constant("eighth", 0.125f, 0.01)));
  // Moves the clock off zero first, so the onsets are checked against a running clock and not just
  // against the start of the capture.
  world.Step(0.25f);
  ASSERT_EQ(mixer.MixedFrames(), 12000);
  now->Play();
  inside->PlayAt(mixer.DspTime() + 0.0101);  // 484.8 frames in: the nearest frame, 485
  past->PlayAt(mixer.DspTime() - 3.0);       // already past: at once
  world.Step(0.25f);
  EXPECT_EQ(capture.FirstSound(), 12000);
  EXPECT_FLOAT_EQ(capture.Left(12000), 0.5f + 0.125f);
  EXPECT_FLOAT_EQ(capture.Right(12000), 0.5f + 0.125f);
  EXPECT_FLOAT_EQ(capture.Left(12000 + 479), 0.625f);  // "past" lasts 480 frames
  EXPECT_FLOAT_EQ(capture.Left(12000 + 480), 0.5f);
  EXPECT_FLOAT_EQ(capture.Left(12000 + 484), 0.5f);
  EXPECT_FLOAT_EQ(capture.Left(12000 + 485), 0.75f);   // "inside" starts here, within the block
  EXPECT_FLOAT_EQ(capture.Left(12000 + 4799), 0.5f);   // "half" lasts 4800 frames
  // "inside" covers frames 485 to 964 of the block and "past" the first 480, both within the 4800
  // frames of "half". The end of "half" therefore sets the first silent frame, 16800.
  EXPECT_EQ(capture.FirstSilence(12000), 12000 + 4800);
}

TEST_F(SoftwareMixerTest, PitchTwoPlaysInHalfTheTimeAndOtherRatesAreInterpolated) {
  const auto fast = Player(Held(synth::Constant("one second", 0.5f, 1.0)));
  // At pitch 2 each output frame moves two clip frames on, so the clip's 48000 frames are used up
  // after 24000 output frames, halfway through the step.
  fast->SetPitch(2.0f);
  fast->Play();
  world.Step(1.0f);
  EXPECT_EQ(capture.FirstSilence(), 24000);
  EXPECT_EQ(fast->GetState(), State::Stopped);

  // A 24 kHz ramp heard at 48 kHz: every other output frame falls halfway between two clip frames.
  std::vector<float> ramp(100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 100.0f;
  const auto slow = Player(Held(SoundClip::FromSamples("ramp", 24000, 1, ramp)));
  slow->Play();
  // Taken before the step, so it is the number of the first frame the next block will add, which
  // is where the ramp starts.
  const auto start = capture.Frames();
  world.Step(0.25f);
  // Output frame j reads the clip at position j / 2, whose value is (j / 2) / 100. For j = 3 that
  // is position 1.5, halfway between 0.01 and 0.02, giving 0.015.
  for (int j = 0; j < 198; ++j) EXPECT_NEAR(capture.Left(start + j), j / 200.0f, 1e-6f) << j;
  // The last clip frame leads into silence, then the player has finished.
  EXPECT_NEAR(capture.Left(start + 199), 0.99f * 0.5f, 1e-6f);
  // The search starts one frame late because the ramp's own first frame is 0 and would be taken
  // for the silence after the clip.
  EXPECT_EQ(capture.FirstSilence(start + 1), start + 200);
}

TEST_F(SoftwareMixerTest, StereoClipsKeepTheirChannelsAndALoopLeadsFromTheLastFrameIntoTheFirst) {
  std::vector<float> frames;
  // Left rises to 0.9 while right falls to -0.45. With different signs and slopes, swapped or
  // blended channels cannot pass the comparison below.
  for (int i = 0; i < 10; ++i) {
    frames.push_back(static_cast<float>(i) / 10.0f);
    frames.push_back(-static_cast<float>(i) / 20.0f);
  }
  auto settings = Held(SoundClip::FromSamples("stereo ramp", 48000, 2, frames));
  settings.loop = true;
  settings.pitch = 0.5f;
  const auto player = Player(settings);
  player->Play();
  world.Step(0.25f);
  for (int j = 0; j < 60; ++j) {
    SCOPED_TRACE(j);
    // Half a clip frame per output frame; the frame after the last is the first again.
    const float at = static_cast<float>(j % 20) / 2.0f;
    const int below = static_cast<int>(at);
    const float weight = at - static_cast<float>(below);
    // Wraps the upper neighbour at the loop point. For j = 19 the position is 9.5, so below is 9
    // and above is 0, and left is (9 - 9 x 0.5) / 10 = 0.45.
    const int above = (below + 1) % 10;
    EXPECT_NEAR(capture.Left(j), (below + (above - below) * weight) / 10.0f, 1e-6f);
    EXPECT_NEAR(capture.Right(j), -(below + (above - below) * weight) / 20.0f, 1e-6f);
  }
  EXPECT_TRUE(player->IsPlaying());
  // 12000 output frames at pitch 0.5 use 6000 clip frames, exactly 600 rounds of the 10-frame
  // loop, so the expected position is back at 0.
  EXPECT_NEAR(player->PlaybackSeconds(), std::fmod(12000 * 0.5, 10.0) / 48000.0, 1e-9);
}

TEST_F(SoftwareMixerTest, APlayerIsPlayingWhileScheduledOrSoundingOnly) {
  const auto player = Player(Held(half));
  EXPECT_EQ(player->GetState(), State::Stopped);
  EXPECT_FALSE(player->IsPlaying());
  player->PlayAt(mixer.DspTime() + 1.0);
  EXPECT_EQ(player->GetState(), State::Scheduled);
  EXPECT_TRUE(player->IsPlaying());
  // Play replaces the pending start: the player sounds in the very next step and does not wait for
  // the time given to PlayAt.
  player->Play();
  // 0.05 s is 2400 frames, half of the clip, so the pause below falls in the middle of it.
  world.Step(0.05f);
  EXPECT_EQ(player->GetState(), State::Sounding);
  EXPECT_TRUE(player->IsPlaying());
  player->Pause();
  EXPECT_EQ(player->GetState(), State::Paused);
  EXPECT_FALSE(player->IsPlaying());
  world.Step(1.0f);  // paused: nothing of it is heard, and it does not finish
  EXPECT_EQ(player->GetState(), State::Paused);
  player->Resume();
  EXPECT_TRUE(player->IsPlaying());
  world.Step(0.25f);  // plays its last 0.05 s and finishes
  EXPECT_EQ(player->GetState(), State::Stopped);
  EXPECT_FALSE(player->IsPlaying());
  // Paused after 2400 frames: its tail fades to silence over the de-click window.
  EXPECT_EQ(capture.FirstSilence(), 2400 + mix::kDeclickFrames - 1);
  // The search begins behind the fade so that the fading tail is not taken for the resumed sound.
  // The pause lasted 48000 frames, so the second half starts at 50400.
  EXPECT_EQ(capture.FirstSound(2400 + mix::kDeclickFrames), 2400 + 48000);
  // The 2400 frames left at the pause are played from 50400 and end at 52800; the pause lost none
  // of the clip.
  EXPECT_EQ(capture.FirstSilence(2400 + 48000), 4800 + 48000);

  player->Play();
  player->Stop();
  EXPECT_FALSE(player->IsPlaying());
  player->Play();
  player->SetEnabled(false);  // disabling stops it
  EXPECT_FALSE(player->IsPlaying());
  // Play on a disabled player logs a warning and does nothing else; it does not throw.
  player->Play();
  EXPECT_TRUE(log->Contains(LogLevel::Warning, R"(Play: the clip player on "Player" is not active and enabled, so it cannot play.)"));
  // Enabled again before the clip is removed, so that the next Play gets past the enabled check
  // and reports the missing clip.
  player->SetEnabled(true);
  player->SetClip(nullptr);
  player->Play();
  EXPECT_TRUE(log->Contains(LogLevel::Warning, R"(Play: the clip player on "Player" has no clip to play.)"));
  EXPECT_FALSE(player->IsPlaying());
}

TEST_F(SoftwareMixerTest, PausingAScheduledStartFreezesWhatIsLeftSoASequenceResumesInStep) {
  const auto first = Player(Held(synth::Constant("a", 0.25f, 0.01)));
  const auto second = Player(Held(synth::Constant("b", 0.5f, 0.01)));
  // PlayAt takes a time on the mixer's clock, not a delay. The clock stands at 0 here, so the
  // starts are frames 24000 and 38400.
  first->PlayAt(0.5);
  second->PlayAt(0.8);
  world.Step(0.25f);  // 0.25 s of the 0.5 s delay gone
  first->Pause();
  second->Pause();
  // While paused, the player still reports the frame it was first scheduled for; the new one is
  // set by Resume.
  EXPECT_EQ(first->ScheduledFrame(), 24000);
  world.Step(1.0f);
  world.Step(0.25f);
  EXPECT_EQ(capture.FirstSound(), -1);
  first->Resume();
  second->Resume();
  // At the pause the clock stood at 12000, leaving 12000 frames for the first player and 26400 for
  // the second. The two steps above took the clock to 72000, and each remainder is added to that.
  EXPECT_EQ(first->ScheduledFrame(), 72000 + 12000);
  EXPECT_EQ(second->ScheduledFrame(), 72000 + 26400);
  world.Step(1.0f);
  EXPECT_EQ(capture.FirstSound(), 84000);
  EXPECT_FLOAT_EQ(capture.Left(84000), 0.25f);
  // Starts searching after the first clip's 480 frames, so that the next sound found belongs to
  // the second player.
  EXPECT_EQ(capture.FirstSound(84000 + 480), 84000 + 14400);  // still 0.3 s apart
  EXPECT_FLOAT_EQ(capture.Left(84000 + 14400), 0.5f);
}

TEST_F(SoftwareMixerTest, VolumeChangesRampAcrossTheNextBlock) {
  const auto player = Player(Held(synth::Constant("long", 0.5f, 2.0)));
  player->Play();
  world.Step(0.25f);
  EXPECT_FLOAT_EQ(capture.Left(11999), 0.5f);
  // The new volume is reached at the end of the next block and not at once, since a sudden jump in
  // level would be heard as a click.
  player->SetVolume(0.0f);
  world.Step(0.25f);  // 12000 frames from 0.5 down to 0
  // The ramp has already moved one step at its first frame, hence j + 1. Frame 5999 is at 0.25 and
  // frame 11999 reaches exactly 0.
  for (const int j : {0, 2999, 5999, 11999})
    EXPECT_NEAR(capture.Left(12000 + j), 0.5f * (1.0f - static_cast<float>(j + 1) / 12000.0f), 1e-5f) << j;
  world.Step(0.25f);
  EXPECT_EQ(capture.FirstSound(24000), -1);
  // Volumes above 1 are clamped, but NaN is refused, as is a pitch that is not above zero.
  player->SetVolume(3.0f);  // clamped
  EXPECT_EQ(player->Volume(), 1.0f);
  EXPECT_THROW(player->SetVolume(NAN), ArgumentError);
  EXPECT_THROW(player->SetPitch(0.0f), ArgumentOutOfRangeError);
  EXPECT_THROW(player->SetPitch(-1.0f), ArgumentOutOfRangeError);
}

TEST_F(SoftwareMixerTest, GroupsApplyTheirGainAndMeterWhatTheyPass) {
  auto mix = std::make_shared<MixerAsset>();
  // "UI" feeds "SE", which feeds "Master". "Master" is named as a parent without being added, so a
  // new asset already has it.
  mix->AddGroup("SE", "Master", -6.0f);
  mix->AddGroup("UI", "SE", 0.0f);
  // A full-scale square wave has the same peak and RMS level, so one expected value serves for
  // both meters.
  auto square = synth::Tone("square", synth::Waveform::Square, 100.0f, 1.0);
  auto settings = Held(square);
  settings.loop = true;
  settings.output = mix->Group("UI");
  const auto player = Player(settings);
  player->Play();
  world.Step(0.25f);
  for (const char* name : {"UI", "SE", "Master"}) {
    SCOPED_TRACE(name);
    // A group is metered after its own gain and before its parent's: "UI" still reads 0 dB, while
    // "SE" and everything after it read -6 dB.
    const auto expected_db = std::string(name) == "UI" ? 0.0f : -6.0f;
    EXPECT_NEAR(mix->Group(name)->Meter().peak_dbfs, expected_db, 0.05f);
    EXPECT_NEAR(mix->Group(name)->Meter().rms_dbfs, expected_db, 0.05f);
  }
  EXPECT_NEAR(std::fabs(capture.Left(100)), std::pow(10.0f, -6.0f / 20.0f), 1e-6f);

  mix->Group("SE")->SetVolumeDb(-80.0f);  // silence, reached by the end of the next block
  world.Step(0.25f);
  // The first step still holds the ramp down to silence. The second is silent throughout, which
  // lets the meters read minus infinity.
  world.Step(0.25f);
  EXPECT_EQ(mix->Group("SE")->Meter().peak_dbfs, -INFINITY);
  EXPECT_EQ(mix->Group("Master")->Meter().rms_dbfs, -INFINITY);
  EXPECT_NEAR(mix->Group("UI")->Meter().peak_dbfs, 0.0f, 0.05f);  // before SE's gain
  // The held meter keeps the loudest level since its last reset, so it still shows the -6 dB of
  // the first block.
  EXPECT_NEAR(mix->Group("Master")->HeldMeter().peak_dbfs, -6.0f, 0.05f);
  mix->Group("Master")->ResetHeldMeter();
  EXPECT_EQ(mix->Group("Master")->HeldMeter().peak_dbfs, -INFINITY);

  // Volumes are clamped to the range from -80 to 20 dB. The lower end counts as silence, with a
  // gain of exactly 0 and not the 0.0001 that -80 dB works out to.
  mix->Group("SE")->SetVolumeDb(35.0f);
  EXPECT_EQ(mix->Group("SE")->VolumeDb(), 20.0f);
  mix->Group("SE")->SetVolumeDb(-300.0f);
  EXPECT_EQ(mix->Group("SE")->VolumeDb(), -80.0f);
  EXPECT_EQ(mix->Group("SE")->Gain(), 0.0f);
  // Gain is the group's own factor and leaves out its parents: "UI" stays at 1 although "SE" above
  // it is silent.
  EXPECT_FLOAT_EQ(mix->Group("UI")->Gain(), 1.0f);
}

TEST_F(SoftwareMixerTest, ExposedParametersReadAndWriteAGroupsVolumeByName) {
  auto mix = std::make_shared<MixerAsset>();
  mix->AddGroup("BGM");
  mix->ExposeVolume("BGMVolume", "BGM");
  // The result tells whether the name is known, not whether the value was taken unchanged: the
  // -200 below is clamped and still returns true.
  EXPECT_TRUE(mix->SetParameter("BGMVolume", -12.5f));
  EXPECT_EQ(mix->Group("BGM")->VolumeDb(), -12.5f);
  EXPECT_EQ(mix->ReadParameter("BGMVolume"), -12.5f);
  EXPECT_TRUE(mix->SetParameter("BGMVolume", -200.0f));
  EXPECT_EQ(mix->ReadParameter("BGMVolume"), -80.0f);  // clamped like any volume
  EXPECT_FALSE(mix->SetParameter("Missing", 3.0f));    // writes nothing
  EXPECT_EQ(mix->ReadParameter("Missing"), std::nullopt);
  EXPECT_EQ(mix->Group("BGM")->VolumeDb(), -80.0f);
  // A parameter name used twice, an unknown group, a group name used twice and an unknown parent
  // are all refused.
  EXPECT_THROW(mix->ExposeVolume("BGMVolume", "BGM"), ArgumentError);
  EXPECT_THROW(mix->ExposeVolume("Other", "Nowhere"), ArgumentError);
  EXPECT_THROW(mix->AddGroup("BGM"), ArgumentError);
  EXPECT_THROW(mix->AddGroup("Child", "Nowhere"), ArgumentError);
  // The refused calls left nothing behind: "Other" is not listed, and "BGMVolume" appears once.
  EXPECT_THAT(mix->ParameterNames(), ::testing::ElementsAre("BGMVolume"));
}

TEST_F(SoftwareMixerTest, TheClockRunsOnUnscaledTimeAndCarriesTheFractionOfAFrame) {
  // A time scale of 0 stops scaled time, yet four steps of 0.25 s still mix a full second.
  world.GetTime().SetTimeScale(0.0f);
  for (int i = 0; i < 4; ++i) world.Step(0.25f);
  EXPECT_EQ(mixer.MixedFrames(), 48000);
  EXPECT_DOUBLE_EQ(mixer.DspTime(), 1.0);
  // 2.9296875 frames a step: whole frames are mixed and the fraction waits for the next step.
  world.GetTime().SetTimeScale(1.0f);
  // This is 1/16384 s, which float holds exactly, so the fractions add up without rounding error.
  const float step = std::ldexp(1.0f, -14);
  world.Step(step);
  EXPECT_EQ(mixer.MixedFrames(), 48002);
  for (int i = 0; i < 63; ++i) world.Step(step);
  // Dropping the fraction at each step would give 64 x 2 = 128 frames, and rounding each step to
  // the nearest frame 64 x 3 = 192.
  EXPECT_EQ(mixer.MixedFrames(), 48000 + 187);  // 64 x 2.9296875 = 187.5
  world.Step(0.0f);
  EXPECT_EQ(mixer.MixedFrames(), 48187);
  EXPECT_EQ(capture.Frames(), 48187);
}

TEST_F(SoftwareMixerTest, WithoutAListenerTheMixIsSilentAndWithTwoTheFirstHears) {
  const auto ears = world.Find("Ears")->FindComponent<SoundListener>();
  ears->SetEnabled(false);
  const auto player = Player(Held(synth::Constant("long", 0.5f, 5.0)));
  player->Play();
  world.Step(0.25f);
  world.Step(0.25f);
  EXPECT_EQ(capture.FirstSound(), -1);
  // Compares the whole list after two silent steps, so a warning repeated on each step would fail
  // here.
  EXPECT_EQ(log->Texts(LogLevel::Warning), std::vector<std::string>{"No sound listener is enabled: the mix is silent."});
  EXPECT_EQ(mixer.HearingListener(), nullptr);
  EXPECT_TRUE(player->IsPlaying());  // it plays on unheard

  ears->SetEnabled(true);
  const auto second = world.CreateEntity("Second ears")->Add<SoundListener>();
  world.Step(0.25f);
  // The player went on through 24000 frames unheard, so it is audible from the first frame mixed
  // once a listener is enabled.
  EXPECT_EQ(capture.FirstSound(), 24000);
  EXPECT_FLOAT_EQ(capture.Left(24000), 0.5f);  // heard once, not by each listener
  EXPECT_TRUE(log->Contains(LogLevel::Warning, R"(2 sound listeners are enabled: only the first, on "Ears", hears.)"));
  EXPECT_EQ(mixer.HearingListener(), ears.Get().get());
  world.Step(0.25f);
  EXPECT_EQ(log->Count(LogLevel::Warning), 2u);  // each problem is told once
}

TEST_F(SoftwareMixerTest, ARecordingThatCannotBeMadeIsAnIoError) {
  // On Linux this device can be opened but refuses every write as if the disk were full, so the
  // failure comes from writing and not from opening.
  EXPECT_THROW(mixer.RecordTo("/dev/full"), IoError);  // the header cannot be written
  EXPECT_FALSE(mixer.IsRecording());
  EXPECT_THROW(mixer.RecordTo("/nonexistent-folder/out.wav"), IoError);
}

TEST_F(SoftwareMixerTest, TheRecordedWavHoldsTheSixteenBitMixAndCountsClipping) {
  engine::testing::TemporaryFolder folder;
  const auto file = folder.Path() / "mix.wav";
  // Recording starts before the first step, so frame numbers in the file equal the mixer's own.
  mixer.RecordTo(file);
  const auto a = Player(Held(synth::Constant("a", 0.5f, 0.1)));
  const auto loud = synth::Constant("loud", 0.75f, 0.01);
  const auto b = Player(Held(loud));
  const auto c = Player(Held(loud));
  a->Play();
  world.Step(0.25f);
  b->Play();
  c->Play();
  world.Step(0.25f);
  mixer.StopRecording();
  EXPECT_FALSE(mixer.IsRecording());
  // Clipping is counted by sample, not by frame: 480 frames in two channels make 960.
  EXPECT_EQ(mixer.ClippedSamples(), 480 * 2);  // 1.5 in both channels for 0.01 s

  const auto heard = ReadWavFile(file);
  EXPECT_EQ(heard->SampleRate(), 48000);
  EXPECT_EQ(heard->Channels(), 2);
  ASSERT_EQ(heard->Frames(), 24000);
  // Samples are interleaved, so channel c of frame n is s[2 * n + c]. Index 2 * 4799 + 1 is the
  // right channel of the last frame of "a".
  const auto& s = heard->Samples();
  EXPECT_EQ(s[0], 0.5f);  // 0.5 x 32767 rounds to 16384
  EXPECT_EQ(s[2 * 4799 + 1], 0.5f);
  EXPECT_EQ(s[2 * 4800], 0.0f);
  EXPECT_EQ(s[2 * 12000], 32767.0f / 32768.0f);  // clipped to full scale
  EXPECT_EQ(s[2 * 12480], 0.0f);
}

}  // namespace
}  // namespace engine
