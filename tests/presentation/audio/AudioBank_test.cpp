/*
 * Checks how an audio bank turns play calls into voices, how their clip players are scheduled,
 * pitched and faded, and how they end. A call that passes the call span and the voice limit makes
 * a voice entity under the given parent and puts it on the bank's active list. Stop moves active
 * voices to the ending list, and a voice destroys its own entity in an update once it is done.
 * Tests step the world by hand, and three clocks matter: scaled game time for the call span,
 * unscaled time for fades and the mixer's frame count for start times.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

#include "engine/ByteTestSupport.h"
#include "engine/audio/ClipPlayer.h"
#include "engine/audio/ClipSynth.h"
#include "engine/audio/WavFile.h"
#include "presentation/audio/AudioBank.h"
#include "presentation/audio/AudioBankTestSupport.h"

namespace vemlo {
namespace {

using engine::ClipPlayer;
using testing::Level;
using Type = E_AUDIO_BANK_TYPE;
using Limit = E_AUDIO_BANK_MAX_VOICE_LIMIT_TYPE;

class AudioBankTest : public testing::AudioBankWorldTest {
 protected:
  // Ten seconds outlast the steps of the tests that use this bank, so its voices end only when
  // something stops them.
  std::shared_ptr<AudioBank> Long(const std::string& name) { return MakeBank(name, Type::SEQUENCE, {Level("long", 0.5f, 10.0)}); }
  static std::vector<engine::Ref<ClipPlayer>> Players(const std::shared_ptr<AudioBank>& bank, std::size_t voice = 0) {
    // Voice 0 is the oldest active one; at() throws for an index that is not there instead of
    // reading past the end.
    return bank->Voices().at(voice)->AudioSources();
  }
  static float VolumeOf(const engine::Ref<AudioVoice>& voice) { return voice->AudioSources().front()->Volume(); }
};

// --- the call span

TEST_F(AudioBankTest, CallsCloserThanTheSpanToTheLastAcceptedOneAreIgnored) {
  const auto bank = Long("span");
  bank->m_CallSpanMin = 0.1f;
  world.Step(0.05f);  // the last call time starts at 0: the first 0.1 s of game time is within the span
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::WithinCallSpan);
  world.Step(0.2f);
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::Played);
  world.Step(0.05f);
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::WithinCallSpan);
  world.Step(0.1f);  // 0.15 s after the accepted call
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::Played);
  // The two refused calls left no voice behind.
  EXPECT_EQ(bank->Voices().size(), 2u);

  // Calls the voice limit rejects do not move the last call time.
  bank->m_MaxVoice = 2;
  bank->m_MaxVoicePrior = Limit::LIMIT_CALL;
  // The next call comes 0.2 s after the accepted one, beyond the span, so only the limit can
  // refuse it. If a refused call moved the last call time, it would hold back later calls without
  // having made a sound.
  const float accepted_at = bank->LastCallTime();
  world.Step(0.2f);
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::AtVoiceLimit);
  EXPECT_EQ(bank->LastCallTime(), accepted_at);
  // The span counts scaled game time: it stands still while the game is paused.
  bank->m_MaxVoice = 0;
  // A limit of 0 means no limit, and the span had already passed before the pause, so the first
  // call below is accepted. It stores the frozen game time; eight more steps leave the distance at
  // 0, and the second call is refused.
  world.GetTime().SetTimeScale(0.0f);
  Steps(8);
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::Played);
  Steps(8);
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::WithinCallSpan);
}

// A span of zero or less switches the check off, even at a distance of 0 from the last call. Two
// calls in one frame, three while paused and one with a negative span make the six voices counted
// at the end.
TEST_F(AudioBankTest, ASpanOfZeroNeverRejectsNotInOneFrameNorWhilePaused) {
  const auto bank = Long("zero");
  world.Step(0.25f);
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::Played);
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::Played);  // the same game time
  world.GetTime().SetTimeScale(0.0f);
  for (int frame = 0; frame < 3; ++frame) {
    world.Step(0.25f);
    EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::Played) << frame;
  }
  bank->m_CallSpanMin = -1.0f;
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::Played);
  EXPECT_EQ(bank->Voices().size(), 6u);
}

// --- the voice limit

struct LimitCase {
  Limit policy;
  int ending;  // voices stopped by the bank and still fading
  int active;
  AudioPlayResult expected;
  // Size of the active list after the call; the ending list must keep its size in all cases.
  std::size_t active_after;
};

// The limit is 2 throughout. STOP_OLD counts active voices only and stops the oldest to make room:
// two active stay two, while one active beside two ending simply becomes two. LIMIT_CALL adds both
// lists, so one of each already refuses the call. LIMIT_CALL_EXCEPT_STOPPED leaves the ending ones
// out, so two ending and one active still play.
TEST_F(AudioBankTest, TheVoiceLimitCountsByItsPolicy) {
  const LimitCase cases[] = {
      {Limit::STOP_OLD, 0, 2, AudioPlayResult::Played, 2},
      {Limit::STOP_OLD, 2, 1, AudioPlayResult::Played, 2},
      {Limit::LIMIT_CALL, 0, 2, AudioPlayResult::AtVoiceLimit, 2},
      {Limit::LIMIT_CALL, 1, 1, AudioPlayResult::AtVoiceLimit, 1},
      {Limit::LIMIT_CALL, 2, 0, AudioPlayResult::AtVoiceLimit, 0},
      {Limit::LIMIT_CALL, 1, 0, AudioPlayResult::Played, 1},
      {Limit::LIMIT_CALL_EXCEPT_STOPPED, 2, 0, AudioPlayResult::Played, 1},
      {Limit::LIMIT_CALL_EXCEPT_STOPPED, 2, 1, AudioPlayResult::Played, 2},
      {Limit::LIMIT_CALL_EXCEPT_STOPPED, 0, 2, AudioPlayResult::AtVoiceLimit, 2},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << index);
    const auto bank = Long("limit" + std::to_string(index++));
    // Stop takes the whole active list, so the voices meant to be ending are made and stopped
    // before the active ones. The limit is set only after both loops, or it could refuse the setup
    // itself.
    for (int i = 0; i < c.ending; ++i) bank->Play(Parent());
    bank->Stop(1.0f);
    for (int i = 0; i < c.active; ++i) bank->Play(Parent());
    // Taken before the call under test, because the voice that STOP_OLD stops leaves the list with
    // that call.
    const auto oldest = bank->Voices().empty() ? engine::Ref<AudioVoice>() : bank->Voices().front();
    bank->m_MaxVoice = 2;
    bank->m_MaxVoicePrior = c.policy;
    EXPECT_EQ(bank->Play(Parent()), c.expected);
    EXPECT_EQ(bank->Voices().size(), c.active_after);
    EXPECT_EQ(bank->EndingVoices().size(), static_cast<std::size_t>(c.ending));  // STOP_OLD's victim is on neither list
    // The only case in which STOP_OLD is at its limit: the oldest voice begins to stop and a newer
    // one heads the list.
    if (c.policy == Limit::STOP_OLD && c.active == 2) {
      EXPECT_TRUE(oldest->IsStopping());
      EXPECT_NE(bank->Voices().front(), oldest);
    }
  }
}

TEST_F(AudioBankTest, LimitCallCountsAnEndingVoiceUntilItsEntityIsGone) {
  const auto bank = Long("ending");
  bank->m_MaxVoice = 1;
  bank->m_MaxVoicePrior = Limit::LIMIT_CALL;
  ASSERT_EQ(bank->Play(Parent()), AudioPlayResult::Played);
  bank->Stop(0.5f);
  // Two steps of 0.25 s use up the fade of 0.5 s, yet the silent voice still exists and keeps its
  // place under the limit.
  Steps(2);  // faded out: the timer is 0
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::AtVoiceLimit);
  world.Step(0.25f);  // its update destroys it at the end of this frame
  // The destroyed voice is still listed: asking IsPlaying() is what drops it, so the size read
  // before that call is 1 and after it 0.
  EXPECT_EQ(bank->EndingVoices().size(), 1u);
  EXPECT_FALSE(bank->IsPlaying());
  EXPECT_EQ(bank->EndingVoices().size(), 0u);
  EXPECT_EQ(bank->Play(Parent()), AudioPlayResult::Played);
}

// --- scheduling

struct ScheduleCase {
  const char* label;
  Type type;
  // In seconds, one entry for each clip; a list of any other length counts as no delay at all, as
  // the MIX case with one entry shows.
  std::vector<float> delay;
  float pitch;
  std::vector<std::int64_t> starts;  // frames after the call's DSP frame
  std::vector<bool> loops;
};

TEST_F(AudioBankTest, EachTypeSchedulesItsPlayersOnTheDspClock) {
  const ScheduleCase cases[] = {
      {"SEQUENCE [0, 0.2]", Type::SEQUENCE, {0.0f, 0.2f}, 0.0f, {0, 48000 + 9600}, {false, false}},
      {"SEQUENCE [0.1, 0]", Type::SEQUENCE, {0.1f, 0.0f}, 0.0f, {4800, 48000}, {false, false}},
      {"SEQUENCE at twice the speed", Type::SEQUENCE, {}, 12.0f, {0, 48000}, {false, false}},
      {"MIX [0, 0.3]", Type::MIX, {0.0f, 0.3f}, 0.0f, {0, 14400}, {false, false}},
      {"MIX with a list of the wrong length", Type::MIX, {0.3f}, 0.0f, {0, 0}, {false, false}},
      {"SEQUENCE_LOOP", Type::SEQUENCE_LOOP, {}, 0.0f, {0, 48000}, {false, true}},
      {"RANDOM", Type::RANDOM, {0.0f, 0.5f}, 0.0f, {0}, {false}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto bank = MakeBank("schedule" + std::to_string(index++), c.type, {Level("1 s", 0.5f, 1.0), Level("0.5 s", 0.25f, 0.5)});
    bank->m_Delay = c.delay;
    bank->m_PitchMin = bank->m_PitchMax = c.pitch;
    world.Step(0.25f);
    // Read after the step and directly before the call, so the mixer has no chance to advance in
    // between and the differences come out exact.
    const auto now = mixer.MixedFrames();
    ASSERT_EQ(bank->Play(Parent()), AudioPlayResult::Played);
    const auto players = Players(bank);
    // Fatal on a mismatch, since the loop indexes both lists together. RANDOM has two clips here
    // but makes one player, for the clip it picked.
    ASSERT_EQ(players.size(), c.starts.size());
    for (std::size_t i = 0; i < players.size(); ++i) {
      EXPECT_EQ(players[i]->ScheduledFrame() - now, c.starts[i]) << i;
      // SEQUENCE_LOOP loops its last clip only; the clip before it plays once as a lead-in.
      EXPECT_EQ(players[i]->Loops(), c.loops[i]) << i;
      EXPECT_FLOAT_EQ(players[i]->Pitch(), AudioBank::_PitchCentToRatio(c.pitch));
      EXPECT_FALSE(players[i]->PlaysOnCreate());
    }
    bank->Stop(0.0f);
  }
}

// Pitches beyond ten octaves either way: once a division by zero in the mixer (8 kHz clips at -365
// semitones and below) or a fixed-point step beyond 64 bits.
struct PitchBoundCase {
  // These are semitones, as the bank's fields take them, while low and high below are speed
  // ratios: 12 semitones double the ratio, so 120 of them make 2^10 = 1024.
  float min, max;
  int rate;  // of the bank's clip
  float low, high;  // the ratios its players may get
  const char* warning;  // the start of the one warning, or null
};

// A pitch exactly at 120 semitones either way plays without a warning; the next one beyond is held
// at the bound. Each bank plays twice with three players, so six pitches are set, yet the warning
// comes once.
TEST_F(AudioBankTest, PitchesBeyondTenOctavesPlayAtTheBoundWithOneWarningPerBank) {
  const float low = ClipPlayer::kMinPitch, high = ClipPlayer::kMaxPitch;
  // In the last case the bounds are written backwards: they reach from 2^(-2/12), about 0.89, up
  // to the highest ratio. In the case before it both ends are out of range, and the one warning
  // names the minimum.
  const PitchBoundCase cases[] = {
      {-120.0f, -120.0f, 8000, low, low, nullptr},
      {120.0f, 120.0f, 192000, high, high, nullptr},
      {-120.5f, -120.5f, 8000, low, low, "asks for a pitch of -120.5 semitones: it plays at -120, the lowest"},
      {-400.0f, -400.0f, 8000, low, low, "asks for a pitch of -400 semitones: it plays at -120, the lowest"},
      {121.0f, 121.0f, 192000, high, high, "asks for a pitch of 121 semitones: it plays at 120, the highest"},
      {1e6f, 1e6f, 192000, high, high, "asks for a pitch of 1e+06 semitones: it plays at 120, the highest"},
      {-3e38f, 3e38f, 8000, low, high, "asks for a pitch of -3e+38 semitones: it plays at -120, the lowest"},
      {130.0f, -2.0f, 48000, 0.89f, high, "asks for a pitch of 130 semitones: it plays at 120, the highest"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + " to " + std::to_string(c.max));
    // Cleared for each case, so the warnings counted below come from this case's bank alone.
    log->Clear();
    const auto clip = engine::synth::Tone("tone", engine::synth::Waveform::Sine, 300.0f, 1.0, 0.5f, {}, c.rate);
    const auto bank = MakeBank("pitch" + std::to_string(index++), Type::MIX, {clip, clip, clip});
    bank->m_PitchMin = c.min;
    bank->m_PitchMax = c.max;
    for (int call = 0; call < 2; ++call) {
      ASSERT_EQ(bank->Play(Parent()), AudioPlayResult::Played);
      for (const auto& player : Players(bank, static_cast<std::size_t>(call))) {
        // The factors leave room for rounding in the ratio, not for a pitch outside the bounds.
        EXPECT_GE(player->Pitch(), c.low * 0.9999f);
        EXPECT_LE(player->Pitch(), c.high * 1.0001f);
      }
      Steps(1, 0.05f);  // mixed at those pitches
    }
    const auto warnings = log->Texts(engine::LogLevel::Warning);
    if (c.warning) {
      ASSERT_EQ(warnings.size(), 1u) << "one per bank, however often it plays";
      EXPECT_EQ(warnings[0], "The audio bank \"" + bank->Name() + "\" " + c.warning + " pitch the mixer steps by.");
    } else {
      EXPECT_TRUE(warnings.empty());
    }
    bank->Stop(0.0f);
    Steps(2);
  }
}

// The refusal happens in the assignment, before any play can draw from the range. The old bounds
// stay in force, so the players get ratios between 2^(-2/12) and 2^(2/12), about 0.89 and 1.12.
TEST_F(AudioBankTest, ANaNPitchBoundIsRefusedWhereItIsSetAndTheBankPlaysOnAsBefore) {
  const auto bank = MakeBank("nan pitch", Type::MIX, {Level("a", 0.1f, 1.0), Level("b", 0.1f, 1.0)});
  bank->m_PitchMin = -2.0f;
  bank->m_PitchMax = 2.0f;
  // Ordered comparisons with NaN are false, so a plain check against the lowest and highest pitch
  // would let it through; it has to be refused by itself.
  EXPECT_THROW(bank->m_PitchMin = NAN, engine::ArgumentOutOfRangeError);
  EXPECT_THROW(bank->m_PitchMax = -NAN, engine::ArgumentOutOfRangeError);
  EXPECT_EQ(bank->m_PitchMin, -2.0f) << "a refused bound leaves the one before";
  EXPECT_EQ(bank->m_PitchMax, 2.0f);
  for (int call = 0; call < 3; ++call) {
    ASSERT_EQ(bank->Play(Parent()), AudioPlayResult::Played);
    for (const auto& player : Players(bank, static_cast<std::size_t>(call))) {
      EXPECT_GE(player->Pitch(), AudioBank::_PitchCentToRatio(-2.0f) * 0.9999f);
      EXPECT_LE(player->Pitch(), AudioBank::_PitchCentToRatio(2.0f) * 1.0001f);
    }
  }
  EXPECT_EQ(parent->ChildCount(), 3u) << "one voice entity per call, each held by the bank";
  EXPECT_EQ(bank->Voices().size(), 3u);
  EXPECT_TRUE(log->Texts(engine::LogLevel::Warning).empty());
  // Infinities are pitches beyond the bounds, held there as every such pitch is.
  bank->m_PitchMin = bank->m_PitchMax = INFINITY;
  ASSERT_EQ(bank->Play(Parent()), AudioPlayResult::Played);
  // Index 3 is the fourth voice, made after the three plays above.
  EXPECT_EQ(Players(bank, 3).front()->Pitch(), ClipPlayer::kMaxPitch);
  bank->Stop(0.0f);
}

TEST_F(AudioBankTest, AVoiceIsAnEntityOfItsOwnUnderTheParentWithOnePlayerPerClip) {
  const auto bank = MakeBank("chord", Type::MIX, {Level("a", 0.1f, 0.5), Level("b", 0.1f, 0.5), Level("c", 0.1f, 0.5)});
  bank->m_Volume = 0.8f;
  bank->Play(Parent(), 0.5f);
  const auto voice = bank->Voices().front();
  EXPECT_EQ(voice->GetEntity().Name(), "Audio ( chord )");
  EXPECT_EQ(voice->GetEntity().Parent(), parent);
  ASSERT_EQ(voice->AudioSources().size(), 3u);
  for (const auto& player : voice->AudioSources()) {
    EXPECT_FLOAT_EQ(player->Volume(), 0.8f * 0.5f * 0.5f);  // half the bank volume, times the rate
    // The bank was given no mixer track, so its players have no output group.
    EXPECT_EQ(player->Output(), nullptr);
  }
  EXPECT_TRUE(bank->IsPlaying());
  // Three steps make 0.75 s, past the clips' 0.5 s. Nothing stops this voice: it ends by itself,
  // and the reference to it then tests false.
  Steps(3);  // the clips end; the voice destroys its entity at the end of that frame
  EXPECT_FALSE(voice);
  EXPECT_EQ(parent->ChildCount(), 0u);
  EXPECT_FALSE(bank->IsPlaying());
}

// --- volumes frame by frame (unscaled step 0.25 s)

std::vector<float> VolumesOver(engine::World& world, const engine::Ref<AudioVoice>& voice, int frames) {
  std::vector<float> volumes;
  for (int i = 0; i < frames; ++i) {
    world.Step(0.25f);
    // The step just run may have destroyed the voice, so the reference is tested before it is
    // used.
    volumes.push_back(voice ? voice->AudioSources().front()->Volume() : -1.0f);  // -1: the voice is gone
  }
  return volumes;
}

// The voice's full volume is 0.5, so a fade of 1 s adds 0.125 with each step of 0.25 s. Pausing
// after 0.25 jumps to the full 0.5 but keeps the place in the fade: after the resume the volume
// goes on with 0.375 and does not start over.
TEST_F(AudioBankTest, AFadeInCountsUnscaledTimeAndWaitsWhilePaused) {
  const auto bank = Long("fade in");
  bank->m_FadeInTime = 1.0f;
  bank->Play(Parent());
  const auto voice = bank->Voices().front();
  // Silent from its creation, before any update has run, so the first mixed frames cannot come out
  // at full volume.
  EXPECT_EQ(VolumeOf(voice), 0.0f);
  EXPECT_THAT(VolumesOver(world, voice, 2), ::testing::ElementsAre(0.125f, 0.25f));
  bank->Pause();
  // Paused: held at the target, the fade's timer standing.
  EXPECT_THAT(VolumesOver(world, voice, 2), ::testing::ElementsAre(0.5f, 0.5f));
  EXPECT_EQ(voice->Timer(), 0.5f);
  EXPECT_FALSE(voice->AudioSources().front()->IsPlaying());
  bank->UnPause();
  world.GetTime().SetTimeScale(0.0f);  // the game's pause does not hold it
  EXPECT_THAT(VolumesOver(world, voice, 3), ::testing::ElementsAre(0.375f, 0.5f, 0.5f));
}

// From 0.25 over 1 s, each step takes off 0.0625. The fourth step brings the volume to 0 with the
// voice still there; the fifth destroys it, and from then on the helper records -1.
TEST_F(AudioBankTest, AFadeOutFallsLinearlyFromTheVolumeAtTheStopThenTheVoiceGoes) {
  const auto bank = Long("fade out");
  bank->Play(Parent(), 0.5f);  // at 0.25
  const auto voice = bank->Voices().front();
  world.Step(0.25f);
  bank->Stop(1.0f);
  EXPECT_THAT(VolumesOver(world, voice, 6), ::testing::ElementsAre(0.1875f, 0.125f, 0.0625f, 0.0f, -1.0f, -1.0f));
  EXPECT_FALSE(bank->IsPlaying());

  // With fade 0 (or less) the voice is silent at once and gone after its next update.
  for (const float fade : {0.0f, -1.0f}) {
    SCOPED_TRACE(fade);
    bank->Play(Parent());
    const auto quick = bank->Voices().front();
    world.Step(0.25f);
    bank->Stop(fade);
    // Read before any step: the stop itself silences the voice and does not leave that to the next
    // update.
    EXPECT_EQ(VolumeOf(quick), 0.0f);
    EXPECT_THAT(VolumesOver(world, quick, 1), ::testing::ElementsAre(-1.0f));
  }
}

// A pause holds a fade-in but not a fade-out. From 0.5 over 0.5 s the volume loses 0.25 a step,
// and the third step removes the voice although the bank was never resumed.
TEST_F(AudioBankTest, AStopDuringPauseStillFadesAndAVoiceNeverStoppedMutesAtOnce) {
  const auto bank = Long("paused");
  bank->Play(Parent());
  const auto voice = bank->Voices().front();
  bank->Pause();
  bank->Stop(0.5f);
  EXPECT_THAT(VolumesOver(world, voice, 3), ::testing::ElementsAre(0.25f, 0.0f, -1.0f));
  // The voice's own Stop() uses its last fade-out, which is 0 before any stop set one.
  bank->Play(Parent());
  const auto fresh = bank->Voices().front();
  fresh->Stop();
  EXPECT_EQ(VolumeOf(fresh), 0.0f);
}

// --- stops and picks

TEST_F(AudioBankTest, AnIgnoreStopVoicePlaysThroughStopButAForcedStopStopsIt) {
  const auto bank = Long("stubborn");
  bank->m_IgnoreStop = true;
  bank->Play(Parent());
  const auto voice = bank->Voices().front();
  bank->Stop();
  EXPECT_FALSE(voice->IsStopping());
  // Stop empties the active list whether or not the voice obeys, so a voice on the ending list is
  // not necessarily fading.
  EXPECT_TRUE(bank->Voices().empty());
  EXPECT_EQ(bank->EndingVoices().size(), 1u);
  Steps(2);
  EXPECT_TRUE(voice);
  EXPECT_EQ(VolumeOf(voice), 0.5f);

  // The first voice sits on the ending list and does not count for STOP_OLD. The second alone
  // fills the limit of 1, so the third play pushes it out, although m_IgnoreStop is still set.
  bank->m_MaxVoice = 1;
  bank->m_MaxVoicePrior = Limit::STOP_OLD;
  bank->Play(Parent());
  const auto second = bank->Voices().front();
  bank->Play(Parent());  // STOP_OLD's stop is forced
  EXPECT_TRUE(second->IsStopping());
}

// With two clips and no repeats allowed, the picks have to alternate strictly.
TEST_F(AudioBankTest, RandomPicksAlternateUnlessTheSameClipMayComeAgain) {
  const auto a = Level("a", 0.1f, 5.0);
  const auto b = Level("b", 0.2f, 5.0);
  const auto bank = MakeBank("steps", Type::RANDOM, {a, b});
  std::vector<std::int32_t> picks;
  for (int i = 0; i < 8; ++i) {
    bank->Play(Parent());
    picks.push_back(bank->LastCallIndex());
    // The newest voice is at the back of the active list, so size() - 1 is the one this call made;
    // its clip must be the one the reported index points to.
    EXPECT_EQ(Players(bank, bank->Voices().size() - 1).front()->Clip(), picks.back() == 0 ? a : b);
  }
  for (std::size_t i = 1; i < picks.size(); ++i) EXPECT_NE(picks[i], picks[i - 1]) << i;

  bank->m_CanSame = true;
  int repeats = 0;
  std::set<std::int32_t> seen;
  for (int i = 0; i < 32; ++i) {
    const auto before = bank->LastCallIndex();
    bank->Play(Parent());
    repeats += bank->LastCallIndex() == before;
    seen.insert(bank->LastCallIndex());
  }
  // Strict alternation would give no repeat in 32 draws. The fixture seeds the random source with
  // a fixed number, so the outcome does not vary from run to run.
  EXPECT_GT(repeats, 0);
  EXPECT_EQ(seen.size(), 2u);

  // With a single clip there is no other to pick, so the same one may come again although
  // m_CanSame is not set.
  const auto single = MakeBank("single", Type::RANDOM, {a});
  single->Play(Parent());
  single->Play(Parent());
  EXPECT_EQ(single->LastCallIndex(), 0);
}

// The ratio is 2^(p/12) and the argument counts semitones, not cents: 12 doubles the speed and -12
// halves it.
TEST_F(AudioBankTest, APitchRangeInSemitonesGivesRatesOfTwoToTheTwelfth) {
  EXPECT_EQ(AudioBank::_PitchCentToRatio(-12.0f), 0.5f);
  EXPECT_EQ(AudioBank::_PitchCentToRatio(0.0f), 1.0f);
  EXPECT_EQ(AudioBank::_PitchCentToRatio(12.0f), 2.0f);
  const auto bank = MakeBank("wide", Type::MIX, {Level("a", 0.1f, 1.0), Level("b", 0.1f, 1.0)});
  bank->m_PitchMin = -12.0f;
  bank->m_PitchMax = 12.0f;
  std::set<float> rates;
  for (int i = 0; i < 20; ++i) {
    bank->Play(Parent());
    for (const auto& player : Players(bank, bank->Voices().size() - 1)) {
      EXPECT_GE(player->Pitch(), 0.5f);
      EXPECT_LE(player->Pitch(), 2.0f);
      rates.insert(player->Pitch());
    }
  }
  // Twenty calls with two players each make 40 draws. One draw for each call could give at most 20
  // different rates, so more than 30 shows that the players draw separately.
  EXPECT_GT(rates.size(), 30u);  // drawn for each player
  bank->m_PitchMin = 12.0f;
  bank->m_PitchMax = -12.0f;  // written backwards: read forwards
  bank->Play(Parent());
  EXPECT_LE(Players(bank, bank->Voices().size() - 1).front()->Pitch(), 2.0f);
}

// --- what the bank's own lifecycle does

TEST_F(AudioBankTest, DestroyingTheBankForceStopsEveryVoiceOfBothLists) {
  const auto bank = Long("going");
  bank->m_IgnoreStop = true;
  bank->Play(Parent());
  bank->Stop();  // ignored by the voice, which is now an ending one
  // The flag is switched between the plays to get three kinds of voice: one that ignored its stop,
  // one that is fading and one that is active.
  bank->m_IgnoreStop = false;
  bank->Play(Parent());
  bank->Stop(2.0f);  // fading for 2 s
  bank->m_IgnoreStop = true;
  bank->Play(Parent());  // active and ignoring stops
  // Picked up while the bank can still list them; the ending list holds the voices in the order
  // they were stopped.
  const auto stubborn_ending = bank->EndingVoices().at(0);
  const auto fading = bank->EndingVoices().at(1);
  const auto stubborn_active = bank->Voices().at(0);
  assets.Destroy(bank);
  for (const auto& voice : {stubborn_ending, stubborn_active}) {
    EXPECT_TRUE(voice->IsStopping());
    // A forced stop starts a fade of this length, even for a voice that ignored the ordinary stop.
    EXPECT_EQ(voice->Timer(), AudioBank::kDestroyFadeOut);
  }
  EXPECT_EQ(fading->Timer(), 2.0f);  // already fading: keeps its own fade
  // These 0.5 s are enough for the two short fades to run out and their voices to go, while the
  // fade of 2 s still has 1.5 s left.
  Steps(2);
  EXPECT_FALSE(stubborn_ending);
  EXPECT_FALSE(stubborn_active);
  EXPECT_TRUE(fading);
}

TEST_F(AudioBankTest, ABankWithoutClipsLogsAnErrorAndMakesNoVoice) {
  const auto empty = MakeBank("empty", Type::RANDOM, {});
  EXPECT_EQ(empty->Play(Parent()), AudioPlayResult::NoVoice);
  EXPECT_EQ(empty->CreateVoice(Parent()), nullptr);
  // Play and CreateVoice each log the error, so the same text is expected twice.
  EXPECT_EQ(log->Texts(engine::LogLevel::Error),
            std::vector<std::string>(2, R"(The audio bank "empty" has no clips: it makes no voice.)"));
  EXPECT_EQ(parent->ChildCount(), 0u);
  empty->Stop();
  EXPECT_FALSE(empty->IsPlaying());

  // A value outside the type enumeration ends in NoVoice too, and leaves no half-made entity under
  // the parent.
  const auto odd = MakeBank("odd", static_cast<Type>(7), {Level("a", 0.1f, 1.0)});
  EXPECT_EQ(odd->Play(Parent()), AudioPlayResult::NoVoice);
  EXPECT_EQ(parent->ChildCount(), 0u);
  EXPECT_EQ(odd->LastCallTime(), 0.0f);
}

TEST_F(AudioBankTest, LoadingABankResetsItsRunTimeStateAndReadsItsFields) {
  engine::testing::TemporaryFolder folder;
  // Three samples in one channel, so the loaded clip must report 3 frames.
  const std::int16_t samples[] = {8192, 8192, 8192};
  std::filesystem::create_directories(folder.Path() / "audio");
  engine::WriteWavFile(folder.Path() / "audio" / "tick.wav", 48000, 1, samples);
  std::ofstream(folder.Path() / "audio" / "mix.json") << R"({"master": {"groups": [{"name": "SE"}]}})";
  // The enumerations are stored as numbers: bank type 1 reads as MIX and limit type 2 as
  // LIMIT_CALL_EXCEPT_STOPPED. Reordering either enumeration would change what saved banks mean.
  std::ofstream(folder.Path() / "audio" / "tick_bank.json") << R"({
    "m_Category": 3, "m_MixerTrack": {"mixer": "audio/mix", "group": "SE"}, "m_BankType": 1,
    "m_AudioClips": ["audio/tick", "audio/tick"], "m_FadeInTime": 0.5, "m_FadeOutTime": 0.25,
    "m_MaxVoice": 4, "m_MaxVoicePrior": 2, "m_CallSpanMin": 0.05, "m_Volume": 0.75,
    "m_PitchMin": -2, "m_PitchMax": 2, "m_Delay": [0, 0.1], "m_IgnoreStop": true, "m_CanSame": true})";
  // The second entry is a number where a clip path belongs; the error must point at that entry by
  // its index, 1.
  std::ofstream(folder.Path() / "audio" / "broken_bank.json") << R"({"m_AudioClips": ["audio/tick", 5]})";
  // Asset names such as "audio/tick" are resolved against this folder and carry no file extension.
  assets.SetContentRoot(folder.Path());
  const auto bank = assets.Load<AudioBank>("audio/tick_bank");
  EXPECT_EQ(bank->m_Category, 3);
  EXPECT_EQ(bank->m_MixerTrack->Name(), "SE");
  EXPECT_EQ(bank->m_BankType, Type::MIX);
  ASSERT_EQ(bank->m_AudioClips.size(), 2u);
  EXPECT_EQ(bank->m_AudioClips[0]->Frames(), 3);
  EXPECT_EQ(bank->m_MaxVoicePrior, Limit::LIMIT_CALL_EXCEPT_STOPPED);
  EXPECT_EQ(bank->m_Volume, 0.75f);
  EXPECT_THAT(bank->m_Delay, ::testing::ElementsAre(0.0f, 0.1f));
  EXPECT_TRUE(bank->m_IgnoreStop);
  EXPECT_TRUE(bank->m_CanSame);
  // No clip has been picked yet, which is -1, because 0 is already a valid index.
  EXPECT_EQ(bank->LastCallIndex(), -1);
  EXPECT_EQ(bank->Name(), "tick_bank");
  try {
    (void)assets.Load<AudioBank>("audio/broken_bank");
    // Reached only if the load did not throw; without it the test would pass with no error raised
    // at all.
    ADD_FAILURE() << "no error";
  } catch (const engine::FormatError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("m_AudioClips[1]"));
  }
}

}  // namespace
}  // namespace vemlo
