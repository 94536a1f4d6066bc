// End to end: a finger held on PAUSE while a stage comes to its result (the last box's clear
// animation, or the countdown's last second) and lifted in the result's frame or the frame after.
// The result screen must take over with the game running: no pause panel, time scale 1, and the
// result's button, then START, must lead into the next stage, which plays to a result of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

#include "game/screens/UiBattle.h"
#include "game/screens/UiHome.h"
#include "game/screens/UiResult.h"
#include "presentation/ui/UiSystem.h"
#include "showcase/play/GameSession.h"
#include "showcase/play/ScriptedPlayer.h"

namespace game::showcase {
namespace {

using State = BattleManager::E_GAME_STATE;
using Mode = SessionOptions::Mode;

template <class T>
T& Screen() {
  return *vemlo::UiSystem::GetInstance()->GetUiObject<T>();
}

bool FramesUntil(GameSession& session, const std::function<bool()>& done, int bound) {
  for (int i = 0; i < bound; ++i) {
    if (done()) return true;
    session.Frame();
  }
  return done();
}

struct PauseCase {
  const char* name;
  Mode mode;            // autoplay wins the stage, idle loses it
  int liftAfterResult;  // 0: the finger lifts in the frame the result comes in; 1: in the frame after
  State result;
};

class PauseAtResultTest : public ::testing::TestWithParam<PauseCase> {
 protected:
  PauseAtResultTest() {
    dir = std::filesystem::temp_directory_path() /
          ("giftbox_pause_" + std::string(GetParam().name) + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
  }
  ~PauseAtResultTest() override { std::filesystem::remove_all(dir); }

  SessionOptions Options() const {
    SessionOptions options;
    options.mode = GetParam().mode;
    options.seed = 9;
    options.dataDir = dir.string();
    options.maxFrames = 9000;
    return options;
  }

  // The result is near: the last box is full and clearing, or the countdown is in its last second.
  static bool ResultNear(const BattleManager& battle) {
    if (battle.GetGameState() != State::Battle) return false;
    if (battle.GetCountDownTimer() < 1.0f) return true;
    const auto box = battle.GetCurGiftBoxBase().Lock();
    return battle.GetClearGiftBoxCount() == battle.GetRequestGiftBoxCount() - 1 && box && !box->HasFreeSlot();
  }

  // Plays until the result is near, puts a finger on PAUSE and holds it there; returns the frame
  // in which the state became the result. With `liftAt`, the finger lifts before that frame's step.
  static std::int64_t HoldPauseIntoResult(GameSession& session, ScriptedTouches& finger,
                                          std::optional<std::int64_t> liftAt) {
    const BattleManager& battle = *session.Scene().battle.Get();
    EXPECT_TRUE(FramesUntil(session, [&] { return ResultNear(battle); }, 6000));
    session.SetPlayerEnabled(false);
    finger.Down(ScriptedTouches::ScreenCentreOf(Screen<UiBattle>().m_PauseButton));
    for (int i = 0; i < 600 && battle.GetGameState() == State::Battle; ++i) {
      if (liftAt && session.FrameCount() + 1 == *liftAt) finger.Up();
      session.Frame();
    }
    return session.FrameCount();
  }

  std::filesystem::path dir;
};

TEST_P(PauseAtResultTest, TheResultEndsThePauseAndTheNextStagePlaysToAResult) {
  const PauseCase& c = GetParam();
  // A first run finds the frame of the result; the seeded run repeats frame for frame, so a second
  // run lifts the finger exactly there.
  std::int64_t resultFrame = 0;
  {
    GameSession probe(Options(), nullptr);
    ScriptedTouches finger(probe.GetWorld());
    resultFrame = HoldPauseIntoResult(probe, finger, std::nullopt);
    ASSERT_EQ(probe.Scene().battle->GetGameState(), c.result);
  }
  std::filesystem::remove_all(dir);

  GameSession session(Options(), nullptr);
  ScriptedTouches finger(session.GetWorld());
  const std::int64_t liftAt = resultFrame + c.liftAfterResult;
  ASSERT_EQ(HoldPauseIntoResult(session, finger, liftAt), resultFrame);
  const BattleManager& battle = *session.Scene().battle.Get();
  ASSERT_EQ(battle.GetGameState(), c.result);
  while (finger.IsDown()) {
    if (session.FrameCount() + 1 == liftAt) finger.Up();
    session.Frame();
  }
  ASSERT_TRUE(FramesUntil(session, [&] { return session.IsOver(); }, 30));
  auto& world = session.GetWorld();
  EXPECT_EQ(world.GetTime().TimeScale(), 1.0f);
  EXPECT_FALSE(Screen<UiBattle>().m_PauseRoot->SelfActive());

  // The result's button, then START, by touch.
  const auto tap = [&](const engine::Ref<engine::UiButton>& button) {
    finger.Down(ScriptedTouches::ScreenCentreOf(button));
    session.Frame();
    finger.Up();
    session.Frame();
  };
  UiResult& result = c.result == State::Win ? static_cast<UiResult&>(Screen<UiResultWin>())
                                            : static_cast<UiResult&>(Screen<UiResultLose>());
  tap(result.m_RetryButton);
  ASSERT_TRUE(FramesUntil(session, [&] { return battle.GetGameState() == State::Home && Screen<UiHome>().IsActive(); }, 60));
  tap(Screen<UiHome>().m_StartButton);
  ASSERT_TRUE(FramesUntil(session, [&] { return battle.GetGameState() == State::Battle; }, 120))
      << "the stage sits in " << static_cast<int>(battle.GetGameState()) << " at time scale "
      << world.GetTime().TimeScale();

  session.SetPlayerEnabled(true);
  ASSERT_TRUE(FramesUntil(session, [&] { return session.IsOver(); }, 6000));
  EXPECT_EQ(battle.GetGameState(), c.result);
  EXPECT_EQ(session.Result().engineErrors, 0u);
  const int expectedStage = c.result == State::Win ? 2 : 1;
  EXPECT_EQ(session.Journal().PlayedStage(), expectedStage);
}

INSTANTIATE_TEST_SUITE_P(
    LiftedAtTheResult, PauseAtResultTest,
    ::testing::Values(PauseCase{"WinFrame", Mode::Autoplay, 0, State::Win},
                      PauseCase{"FrameAfterWin", Mode::Autoplay, 1, State::Win},
                      PauseCase{"LoseFrame", Mode::Idle, 0, State::Lose},
                      PauseCase{"FrameAfterLose", Mode::Idle, 1, State::Lose}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace game::showcase
