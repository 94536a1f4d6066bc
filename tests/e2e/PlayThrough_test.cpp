// End to end: the game played through the engine's real frame loop, by scripted touches only (the
// scripted player's, or the test's own through the same touch helper), with the preference store in
// a real data folder. Every run carries a frame bound, so a game that hangs fails the test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include "engine/animation/AnimationController.h"
#include "engine/image/Png.h"
#include "engine/io/FailingFileSystem.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/prefs/FilePreferenceStore.h"
#include "game/screens/UiBattle.h"
#include "game/screens/UiHome.h"
#include "game/screens/UiResult.h"
#include "game/userdata/UserDataManager.h"
#include "presentation/ui/UiSystem.h"
#include "showcase/play/GameSession.h"
#include "showcase/play/ScriptedPlayer.h"

namespace game::showcase {
namespace {

using State = BattleManager::E_GAME_STATE;

// Gives each test a data folder of its own, which is removed before and after it. The folder is
// not created here, so a test can also check that a run made none.
class PlayThroughTest : public ::testing::Test {
 protected:
  PlayThroughTest() {
    dir = std::filesystem::temp_directory_path() /
          ("giftbox_e2e_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
           std::to_string(::getpid()));  // several checkouts may run these tests at once
    // Clears what an earlier process with the same id may have left, since a stage saved there
    // would change where the run starts.
    std::filesystem::remove_all(dir);
  }
  ~PlayThroughTest() override { std::filesystem::remove_all(dir); }

  // Options for a run that saves into the test's folder. The bound of 5000 frames has to exceed a
  // lost stage, whose countdown alone takes 3600.
  SessionOptions Play(SessionOptions::Mode mode, std::uint64_t seed) {
    SessionOptions options;
    options.mode = mode;
    options.seed = seed;
    options.dataDir = dir.string();
    options.maxFrames = 5000;
    return options;
  }
  // The saved stage as a new run would read it from the data folder.
  std::optional<int> SavedOnDisk() const {
    // Opens a new store on each call, so the answer comes from the folder and not from a session's
    // memory. It is empty when no stage has been saved.
    return engine::FilePreferenceStore(dir).ReadInt(UserDataManager::USER_STAGE_NUM);
  }
  // Tests the condition before each frame and once more after the last one. A condition that
  // already holds costs no frame, and at most `bound` frames are run.
  static bool FramesUntil(GameSession& session, const std::function<bool()>& done, int bound) {
    for (int i = 0; i < bound; ++i) {
      if (done()) return true;
      session.Frame();
    }
    return done();
  }
  template <class T>
  static T& Screen() {
    // Dereferences the instance without a check, so a session must be alive and its UI system
    // already created.
    return *vemlo::UiSystem::GetInstance()->GetUiObject<T>();
  }

  std::filesystem::path dir;
};

TEST_F(PlayThroughTest, AutoplayWinsTheStageAndTheStoreHoldsTheNextOne) {
  {
    // The session lives in a block of its own, so it is gone before the folder is read and before
    // the next session starts.
    GameSession session(Play(SessionOptions::Mode::Autoplay, 11), nullptr);
    const SessionResult result = session.Run();
    ASSERT_TRUE(result.ended) << "no result within " << result.frames << " frames";
    EXPECT_EQ(result.state, State::Win);
    EXPECT_EQ(result.playedStage, 1);
    EXPECT_EQ(result.savedStage, 2);
    EXPECT_EQ(result.engineErrors, 0u);
    EXPECT_EQ(result.Line(), "result: Win stage 1, saved stage 2");
    EXPECT_TRUE(Screen<UiResultWin>().IsActive());
    EXPECT_FALSE(Screen<UiBattle>().IsActive());
    const auto& lines = session.Journal().Lines();
    int clears = 0;
    // Adds one for each line that contains the mark of a clear; the total must equal the number of
    // boxes the stage asks for.
    for (const auto& line : lines) clears += line.find("] clear ") != std::string::npos;
    EXPECT_EQ(clears, session.Scene().battle->GetRequestGiftBoxCount());
  }
  EXPECT_EQ(SavedOnDisk(), 2);

  // The next run starts from the saved stage.
  GameSession next(Play(SessionOptions::Mode::Idle, 11), nullptr);
  // Idling through stage 2 loses it. The stage played proves that the earlier win was read back,
  // and the saved stage stays at 2 because a loss doesn't advance it.
  const SessionResult result = next.Run();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.state, State::Lose);
  EXPECT_EQ(result.playedStage, 2);
  EXPECT_EQ(result.savedStage, 2);
}

TEST_F(PlayThroughTest, TheResultScreenStaysUpForASecondBeforeTheRunStops) {
  GameSession session(Play(SessionOptions::Mode::Autoplay, 11), nullptr);
  // Stops at the first frame in which the session counts as over, before any of the hold frames
  // have run.
  ASSERT_TRUE(FramesUntil(session, [&] { return session.IsOver(); }, 5000));
  const std::int64_t shown = session.FrameCount();
  // Run carries on from the frame already reached, and its frame count covers the whole session.
  // If the result came in at frame 1200, the run would end at 1260.
  const SessionResult result = session.Run();
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.frames, shown + GameSession::RESULT_HOLD_FRAMES);
  EXPECT_EQ(GameSession::RESULT_HOLD_FRAMES, 60) << "a second of frames";
  EXPECT_TRUE(Screen<UiResultWin>().IsActive());
  EXPECT_EQ(result.Line(), "result: Win stage 1, saved stage 2");
}

TEST_F(PlayThroughTest, WithoutADataFolderNoStageIsSaidToBeSaved) {
  SessionOptions options = Play(SessionOptions::Mode::Autoplay, 3);
  // With no data folder the saved stage is reported as absent rather than as a number, and the
  // save error stays empty, because not saving was the choice made here and not a failure.
  options.dataDir.reset();
  options.stage = 5;
  GameSession session(options, nullptr);
  const SessionResult result = session.Run();
  ASSERT_TRUE(result.ended);
  ASSERT_EQ(result.state, State::Win);
  EXPECT_EQ(result.savedStage, std::nullopt);
  EXPECT_EQ(result.saveError, "");
  EXPECT_EQ(result.Line(), "result: Win stage 5, saved stage: none (no --data)");
  const auto& lines = session.Journal().Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("state Win (nothing saved: no --data)") != std::string::npos;
  }));
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("saved stage now") != std::string::npos;
  }));
  // The fixture removed the folder beforehand, so its presence now would mean that the run wrote
  // to it after all.
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(PlayThroughTest, IdlingUntilTheCountdownEndsLosesAndSavesNothing) {
  // Saved through a temporary store before the session exists, so the session finds stage 3 when
  // it starts.
  engine::FilePreferenceStore(dir).WriteInt(UserDataManager::USER_STAGE_NUM, 3);
  GameSession session(Play(SessionOptions::Mode::Idle, 4), nullptr);
  const SessionResult result = session.Run();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.state, State::Lose);
  EXPECT_EQ(result.playedStage, 3);
  EXPECT_EQ(result.Line(), "result: Lose stage 3, saved stage 3");
  EXPECT_TRUE(Screen<UiResultLose>().IsActive());
  EXPECT_EQ(session.Scene().battle->GetClearGiftBoxCount(), 0);
  // 60 seconds of battle at 60 frames a second, after the home screen and the ready state.
  EXPECT_GT(result.frames, 3600);
  EXPECT_EQ(SavedOnDisk(), 3);
}

TEST_F(PlayThroughTest, PausingFreezesTheStageAndResumingPlaysItToTheEnd) {
  GameSession session(Play(SessionOptions::Mode::Autoplay, 5), nullptr);
  // The scripted player is switched off so that the test's own finger is the only source of
  // touches until the stage is resumed.
  session.SetPlayerEnabled(false);
  ScriptedTouches finger(session.GetWorld());
  // Press and lift each get a frame of their own, so the game sees the finger go down in one frame
  // and come up in the next.
  const auto tap = [&](const engine::Ref<engine::UiButton>& button) {
    finger.Down(ScriptedTouches::ScreenCentreOf(button));
    session.Frame();
    finger.Up();
    session.Frame();
  };
  const auto& battle = *session.Scene().battle.Get();
  // The UI system may not exist in the first frames. The instance is tested first because Screen
  // would otherwise dereference null.
  ASSERT_TRUE(FramesUntil(session, [&] { return vemlo::UiSystem::GetInstance() && Screen<UiHome>().IsActive(); }, 10));
  tap(Screen<UiHome>().m_StartButton);
  ASSERT_TRUE(FramesUntil(session, [&] { return battle.GetGameState() == State::Battle; }, 120));
  // Lets the stage get under way, so that the countdown, physics and animation have moved before
  // they are frozen.
  for (int i = 0; i < 20; ++i) session.Frame();

  tap(Screen<UiBattle>().m_PauseButton);
  auto& world = session.GetWorld();
  ASSERT_EQ(world.GetTime().TimeScale(), 0.0f);
  ASSERT_TRUE(Screen<UiBattle>().m_PauseRoot->SelfActive());
  // Everything that should stand still is recorded here: the countdown, the physics step count,
  // the box's animation state and the timer text.
  const float countdown = battle.GetCountDownTimer();
  const auto steps = world.Service<engine::PhysicsWorld>().StepCount();
  const auto box = battle.GetCurGiftBoxBase();
  const auto boxAnimation = box->FindComponent<engine::AnimationController>()->CurrentState();
  const std::string timer = Screen<UiBattle>().m_TimerText->Text();
  // 180 frames are three seconds at 60 frames a second, long enough for any clock still running to
  // show. The values are then compared exactly, since a time scale of 0 must add nothing at all.
  for (int i = 0; i < 180; ++i) session.Frame();
  EXPECT_EQ(battle.GetCountDownTimer(), countdown);
  EXPECT_EQ(world.Service<engine::PhysicsWorld>().StepCount(), steps);
  const auto frozen = box->FindComponent<engine::AnimationController>()->CurrentState();
  EXPECT_EQ(frozen.name, boxAnimation.name);
  EXPECT_EQ(frozen.normalized_time, boxAnimation.normalized_time);
  EXPECT_EQ(Screen<UiBattle>().m_TimerText->Text(), timer);
  EXPECT_EQ(battle.GetGameState(), State::Battle);

  tap(Screen<UiBattle>().m_PopupCloseButton);
  EXPECT_EQ(world.GetTime().TimeScale(), 1.0f);
  EXPECT_FALSE(Screen<UiBattle>().m_PauseRoot->SelfActive());
  session.Frame();
  session.Frame();  // a frame is shorter than a physics step
  EXPECT_LT(battle.GetCountDownTimer(), countdown);
  EXPECT_GT(world.Service<engine::PhysicsWorld>().StepCount(), steps);

  // Hands the stage back to the scripted player, which must still be able to win it after the
  // pause.
  session.SetPlayerEnabled(true);
  const SessionResult result = session.Run();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.state, State::Win);
  EXPECT_EQ(result.engineErrors, 0u);
}

// Covers two ways for a save to fail after a win. The result must name the stage that a new run
// would start from, not the one the win would have led to, and must give the reason.
TEST_F(PlayThroughTest, AWinWhoseSaveFailsTellsTheStageTheFolderStillHoldsAndWhy) {
  struct Case {
    const char* name;
    std::optional<int> before;  // the stage saved before the run, if any
    int played;
    int saved;
  };
  // In the first case nothing was saved before, so stage 1 is played and remains the answer. In
  // the second the folder holds 3, and winning stage 3 would have saved 4, but 3 is still
  // reported.
  for (const Case& c : {Case{"no folder can be made", std::nullopt, 1, 1}, Case{"the folder refuses the save", 3, 3, 3}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    SessionOptions options = Play(SessionOptions::Mode::Autoplay, 11);
    // The options keep only a pointer to this file system, so it is declared before the session
    // and outlives it.
    engine::testing::RefusingFileSystem refusing;
    if (c.before) {
      // This store isn't given the refusing file system, so the earlier stage does reach the
      // folder; only the session's own writes are refused.
      engine::FilePreferenceStore(dir).WriteInt(UserDataManager::USER_STAGE_NUM, *c.before);
      refusing.Refuse(true);  // the folder takes no writes
      options.files = &refusing;
    } else {
      std::filesystem::create_directories(dir);
      // A regular file stands where a parent folder would be needed, so no folder can be created
      // below it. The temporary stream closes at the end of the statement, before the session
      // starts.
      std::ofstream(dir / "file") << "a file, not a folder";
      options.dataDir = (dir / "file" / "data").string();
    }
    GameSession session(options, nullptr);
    const SessionResult result = session.Run();
    ASSERT_TRUE(result.ended);
    ASSERT_EQ(result.state, State::Win);
    EXPECT_EQ(result.Line(), "result: Win stage " + std::to_string(c.played) + ", saved stage " + std::to_string(c.saved));
    EXPECT_THAT(result.saveError, ::testing::HasSubstr("could not be written to " + *options.dataDir + ": "));
    // The message must run more than 30 characters past the fixed part, so an error that names the
    // folder but gives no cause fails here.
    EXPECT_GT(result.saveError.size(), ("could not be written to " + *options.dataDir + ": ").size() + 30)
        << "the reason is missing: " << result.saveError;
    const auto& lines = session.Journal().Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find("state Win (saved stage now " + std::to_string(c.saved) + ")") != std::string::npos;
    }));
    // What the next run starts from.
    EXPECT_EQ(engine::FilePreferenceStore(*options.dataDir).ReadInt(UserDataManager::USER_STAGE_NUM), c.before);
  }
}

TEST_F(PlayThroughTest, ADamagedPreferenceFileKeepsWhatReadsAndIsSetAsideByTheWinsSave) {
  std::filesystem::create_directories(dir);
  // The volume entry holds text where an integer belongs, while its two neighbours are well
  // formed. The run must still start from stage 4 and must not lose the hints entry.
  const std::string damaged = "{\"ints\": {\"USER_STAGE_NUM\": 4, \"volume\": \"loud\", \"hints\": 1}}";
  std::ofstream(dir / "preferences.json") << damaged;
  GameSession session(Play(SessionOptions::Mode::Autoplay, 11), nullptr);
  const SessionResult result = session.Run();
  ASSERT_EQ(result.state, State::Win);
  EXPECT_EQ(result.Line(), "result: Win stage 4, saved stage 5");
  engine::FilePreferenceStore reopened(dir);
  EXPECT_EQ(reopened.ReadInt(UserDataManager::USER_STAGE_NUM), 5);
  EXPECT_EQ(reopened.ReadInt("hints"), 1);
  // The win's save writes a new preference file, and the damaged one must survive beside it byte
  // for byte.
  std::ifstream aside(dir / "preferences.json.damaged");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), damaged);
}

TEST_F(PlayThroughTest, ASaveThatGetsThroughLeavesNoSaveError) {
  GameSession session(Play(SessionOptions::Mode::Autoplay, 11), nullptr);
  const SessionResult result = session.Run();
  ASSERT_EQ(result.state, State::Win);
  EXPECT_EQ(result.saveError, "");
}

TEST_F(PlayThroughTest, TwoRunsWithTheSameSeedWriteTheSameJournal) {
  std::vector<std::string> first;
  {
    GameSession session(Play(SessionOptions::Mode::Autoplay, 21), nullptr);
    ASSERT_TRUE(session.Run().ended);
    // Copied, because the journal goes away with its session at the end of the block.
    first = session.Journal().Lines();
  }
  // The first run saved stage 2. Left in place, it would make the second run play another stage,
  // and the journals would differ despite the equal seed.
  std::filesystem::remove_all(dir);
  {
    GameSession session(Play(SessionOptions::Mode::Autoplay, 21), nullptr);
    ASSERT_TRUE(session.Run().ended);
    EXPECT_EQ(session.Journal().Lines(), first);
  }
  std::filesystem::remove_all(dir);
  GameSession other(Play(SessionOptions::Mode::Autoplay, 22), nullptr);
  ASSERT_TRUE(other.Run().ended);
  EXPECT_NE(other.Journal().Lines(), first) << "the seed places the pieces, and so changes the run";
}

TEST_F(PlayThroughTest, AChosenStageIsPlayedWithoutRewritingTheSavedOneUntilAWin) {
  engine::FilePreferenceStore(dir).WriteInt(UserDataManager::USER_STAGE_NUM, 2);
  {
    SessionOptions options = Play(SessionOptions::Mode::Idle, 3);
    // The chosen stage takes precedence over the saved 2 for play, while the result goes on
    // reporting 2 as saved.
    options.stage = 7;
    GameSession session(options, nullptr);
    const SessionResult result = session.Run();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.playedStage, 7);
    EXPECT_EQ(result.savedStage, 2);
  }
  EXPECT_EQ(SavedOnDisk(), 2);
  SessionOptions options = Play(SessionOptions::Mode::Autoplay, 3);
  options.stage = 7;
  GameSession session(options, nullptr);
  const SessionResult result = session.Run();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.state, State::Win);
  // A win saves the stage after the one played, so 7 leads to 8 and the earlier 2 plays no part.
  EXPECT_EQ(result.Line(), "result: Win stage 7, saved stage 8");
  EXPECT_EQ(SavedOnDisk(), 8);
}

TEST_F(PlayThroughTest, SnapshotsAreWrittenEveryKFramesAndAtTheLast) {
  SessionOptions options = Play(SessionOptions::Mode::Autoplay, 2);
  // The bound is deliberately not a multiple of 30: frames 30 and 60 are due by the interval and
  // 61 because it is the last, which makes three snapshots.
  options.maxFrames = 61;
  options.snapshotDir = (dir / "frames").string();
  options.snapshotEvery = 30;
  GameSession session(options, nullptr);
  const SessionResult result = session.Run();
  EXPECT_FALSE(result.ended) << "61 frames are too few for a stage";
  EXPECT_EQ(result.snapshots, 3);
  for (const char* name : {"frame_000030.png", "frame_000060.png", "frame_000061.png"}) {
    const auto file = dir / "frames" / name;
    ASSERT_TRUE(std::filesystem::exists(file)) << name;
    const engine::RgbaImage image = engine::ReadPngFile(file.string());
    EXPECT_EQ(image.width, 270u);
    EXPECT_EQ(image.height, 480u);
  }
  // Frame 31 is neither a multiple of the interval nor the last frame, so it must leave no file.
  EXPECT_FALSE(std::filesystem::exists(dir / "frames" / "frame_000031.png"));
}

}  // namespace
}  // namespace game::showcase
