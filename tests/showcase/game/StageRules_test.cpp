// The rules of a stage: the states and their screens, the level built from the stage number, the box
// queue, the combo with its window and ratings, the countdown, pause, and the faults a stage must not
// have (a stage built twice, a clear counted twice or after a loss, effects that pile up).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/animation/AnimationController.h"
#include "engine/physics/PhysicsWorld.h"
#include "game/battle/LevelRules.h"
#include "showcase/game/GameTestSupport.h"

namespace game::testing {
namespace {

using engine::Vector3;

// Plays a stage through BattleManager and compares the battle's counts, the screens, the saved
// stage number and the scene with what the rules demand. A test puts the scene up with Build and
// BattleReady or with StartBattle, then either raises a clear directly through ClearCurrentBox or
// fills the box with FillCurrentBox and lets frames run until the clear arrives. Battle state,
// counts and combo texts are read straight after a call, while a change of screen is read after
// one more Frame. The stage number lives in the shared store, so a test that wants a certain stage
// writes it before the scene is built.
class StageRulesTest : public GameTest {
 protected:
  // Clears the current box as its clear clip's move-start event would.
  void ClearCurrentBox() {
    // The current box is looked up at each call because the clear itself makes the next box
    // current, so calling this helper n times clears n different boxes.
    const auto box = battle().GetCurGiftBoxBase();
    box->OnClearMoveStart();
  }
  // The rating of the newest popup, by its picture's name.
  std::string NewestRating() {
    // Popups are children of the rating root in the order they were added, which makes the last
    // child the newest. With no popup the result is an empty string, which matches no rating name
    // and avoids asking for a child before the first.
    const auto& root = Screen<UiBattle>().m_UiRatingRoot->GetEntity();
    if (root.ChildCount() == 0) return "";
    const auto popup = root.Child(root.ChildCount() - 1)->FindComponent<UiRating>();
    return popup->m_ImagePicture->GetPicture()->Name();
  }
};

TEST_F(StageRulesTest, StartUpShowsHomeWithTheSavedStage) {
  // The stage has to be in the store before the first frame, since start-up reads it there and the
  // home text is made from it.
  store->WriteInt(UserDataManager::USER_STAGE_NUM, 4);
  Build();
  Frame();
  EXPECT_EQ(battle().GetGameState(), State::Home);
  EXPECT_TRUE(Screen<UiHome>().IsActive());
  EXPECT_TRUE(Screen<UiHeader>().IsActive());
  EXPECT_FALSE(Screen<UiBattle>().IsActive());
  EXPECT_EQ(Screen<UiHome>().m_StageText->Text(), "level 4");
  EXPECT_FALSE(battle().m_ConfettiEffect->SelfActive());
}

TEST_F(StageRulesTest, TheLevelIsBuiltFromTheStageNumber) {
  store->WriteInt(UserDataManager::USER_STAGE_NUM, 9);
  StartBattle();
  const auto& colors = battle().m_DataGiftBoxColorList->m_GiftBoxColorList;
  const auto& models = battle().GetGiftBoxModelTemplateList();
  // The picks are worked out again from the same inputs the battle uses: stage 9, 12 boxes and the
  // sizes of the two lists. The comparison holds only as long as GiftBoxPicks gives the same
  // answer for the same arguments.
  const auto picks = LevelRules::GiftBoxPicks(9, 12, static_cast<int>(colors.size()), static_cast<int>(models.size()));
  ASSERT_EQ(battle().GetRequestGiftBoxCount(), 12);
  ASSERT_EQ(battle().GetGiftInfoList().size(), picks.size());
  // The key is the address of the colour data, so pieces count as one colour only when they share
  // the same object, not when two objects hold equal values.
  std::map<const DataGiftBoxColor*, int> expected;
  for (std::size_t i = 0; i < picks.size(); ++i) {
    const auto& info = battle().GetGiftInfoList()[i];
    EXPECT_EQ(info.m_ColorData, colors[static_cast<std::size_t>(picks[i].colorIndex)]);
    EXPECT_EQ(info.m_ModelTemplate, models[static_cast<std::size_t>(picks[i].modelIndex)]);
    // A box takes as many pieces of its colour as its model has setting positions. Two boxes of
    // one colour add up, hence the sum and not an assignment.
    expected[info.m_ColorData.get()] += static_cast<int>(info.m_ModelTemplate->m_SettingPosList.size());
  }
  // These are the pieces no box asks for: 25 colour indices for stage 9, each adding one piece to
  // the expected count of its colour.
  const auto extra = LevelRules::DummyColorIndices(9, 15, 30, static_cast<int>(colors.size()));
  EXPECT_EQ(extra.size(), 25u);
  for (const int c : extra) ++expected[colors[static_cast<std::size_t>(c)].get()];
  std::map<const DataGiftBoxColor*, int> pieces;
  for (const auto& piece : battle().GetFieldObjectList()) ++pieces[piece->GetColorData().get()];
  // Comparing the whole maps catches a piece too many, a piece too few and a colour that should
  // not be on the field at all.
  EXPECT_EQ(pieces, expected);

  // Two boxes: the first current and coming in, the second waiting at (-6, 0, 0).
  const auto& boxes = battle().GetFieldGiftBoxBaseList();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(battle().GetCurGiftBoxBase(), boxes[0]);
  EXPECT_EQ(boxes[1]->GetTransform().LocalPosition(), BattleManager::GIFT_BOX_WAIT_POSITION);
  EXPECT_EQ(boxes[0]->GetColorData(), battle().GetGiftInfoList()[0].m_ColorData);
  EXPECT_EQ(boxes[0]->GetMaxCount(), static_cast<int>(battle().GetGiftInfoList()[0].m_ModelTemplate->m_SettingPosList.size()));
  EXPECT_EQ(boxes[0]->GetTransform().LocalPosition(), Vector3::Zero()) << "the first box has come in";

  UiBattle& screen = Screen<UiBattle>();
  EXPECT_TRUE(screen.IsActive());
  EXPECT_FALSE(Screen<UiHome>().IsActive());
  EXPECT_EQ(screen.m_ReaminCountText->Text(), "12");
  // The count on the request icon follows the multiplication sign, given here as its two UTF-8
  // bytes.
  EXPECT_EQ(screen.m_RequestBoxInfoList[0].m_NeedCountText->Text(), "\xC3\x97" + std::to_string(boxes[0]->GetMaxCount()));
}

TEST_F(StageRulesTest, TwoStartPressesInOneFrameBuildTheStageOnce) {
  Build();
  Frame();
  // No frame runs between the two calls, so the second one meets the battle exactly as the first
  // left it.
  battle().BattleReady();
  const auto pieces = battle().GetFieldObjectList().size();
  battle().BattleReady();
  EXPECT_EQ(battle().GetFieldObjectList().size(), pieces);
  EXPECT_EQ(battle().GetFieldGiftBoxBaseList().size(), 2u);
  Frame();
  // The world is searched as well as the manager's lists, because a second build could leave
  // objects in the scene that the lists no longer mention.
  EXPECT_EQ(world.FindAllInScene<FieldObject>().size(), pieces);
  EXPECT_EQ(world.FindAllInScene<GiftBoxBase>().size(), 2u);
}

TEST_F(StageRulesTest, ClearsInsideTheWindowRaiseTheRatingAndALateOneStartsOver) {
  StartBattle();
  UiBattle& screen = Screen<UiBattle>();
  ClearCurrentBox();
  EXPECT_EQ(NewestRating(), "GOOD");
  EXPECT_FALSE(screen.m_ComboRoot->SelfActive()) << "the first clear of a combo shows no combo text";
  EXPECT_EQ(battle().GetComboCount(), 1);
  // No frame has run since the clear, so the window still stands at its full 5 seconds.
  EXPECT_FLOAT_EQ(battle().GetComboTimer(), 5.0f);

  // Sixty frames are one second, well inside the 5-second window, so this clear continues the
  // combo.
  Frame(60);
  ClearCurrentBox();
  EXPECT_EQ(NewestRating(), "WAOUH");
  EXPECT_TRUE(screen.m_ComboRoot->SelfActive());
  // The space after the escape is needed: a hex escape takes in every hex digit that follows, so a
  // 2 directly behind it would become part of the character.
  EXPECT_EQ(screen.m_ComboText->Text(), "COMBO \xC3\x97 2");
  EXPECT_EQ(screen.m_ComboRoot->GetTransform().LocalScale(), (Vector3{1.125f, 1.125f, 1.125f}));

  // These are the ratings of clears three, four and five, half a second apart. The fourth and the
  // fifth share one rating.
  const char* expected[] = {"AMAZING", "AWESOME", "AWESOME"};
  for (const char* rating : expected) {
    Frame(30);
    ClearCurrentBox();
    EXPECT_EQ(NewestRating(), rating);
  }
  EXPECT_EQ(screen.m_ComboText->Text(), "COMBO \xC3\x97 5");
  Frame();
  // The gauge's number is read after a frame, whereas the combo text above is already right when
  // the clear returns.
  EXPECT_EQ(screen.m_ComboGaugeText->Text(), "5");

  // The window runs out: the count drops, the text stays as it was until the next clear.
  Frame(5 * 60 + 1);
  // With the single frame before it, 302 frames have passed since the fifth clear. That is just
  // over 5 seconds, so the timer is below zero and not merely at it.
  EXPECT_EQ(battle().GetComboCount(), 0);
  EXPECT_LT(battle().GetComboTimer(), 0.0f);
  EXPECT_FALSE(screen.m_ComboGaugeTextRoot->SelfActive());
  EXPECT_TRUE(screen.m_ComboRoot->SelfActive());
  EXPECT_EQ(screen.m_ComboText->Text(), "COMBO \xC3\x97 5");
  ClearCurrentBox();
  EXPECT_EQ(NewestRating(), "GOOD");
  EXPECT_FALSE(screen.m_ComboRoot->SelfActive());
  EXPECT_EQ(screen.m_ComboRoot->GetTransform().LocalScale(), Vector3::Zero());
  // Five clears in the combo and the late one make six. Losing the combo does not touch the number
  // of boxes cleared, and the remaining count on the screen is the request less those six.
  EXPECT_EQ(battle().GetClearGiftBoxCount(), 6);
  EXPECT_EQ(screen.m_ReaminCountText->Text(), std::to_string(battle().GetRequestGiftBoxCount() - 6));
}

TEST_F(StageRulesTest, EachClearBringsTheNextBoxAndTheLastOneWins) {
  StartBattle();
  const int requested = battle().GetRequestGiftBoxCount();
  // The loop starts at 1 and so clears all boxes but one. Inside it, i is also the index of the
  // box that the clear makes current: after the first clear, entry 1 of the gift list.
  for (int i = 1; i < requested; ++i) {
    const auto cleared = battle().GetCurGiftBoxBase();
    ClearCurrentBox();
    EXPECT_NE(battle().GetCurGiftBoxBase(), cleared);
    EXPECT_EQ(battle().GetCurGiftBoxBase()->GetColorData(), battle().GetGiftInfoList()[static_cast<std::size_t>(i)].m_ColorData);
    // The bound is an upper one because the final box has no successor to wait behind it.
    EXPECT_LE(battle().GetFieldGiftBoxBaseList().size(), 2u);
  }
  // One box is still open here, so the stage must not be won yet.
  EXPECT_EQ(battle().GetGameState(), State::Battle);
  ClearCurrentBox();
  EXPECT_EQ(battle().GetGameState(), State::Win);
  // Nothing was stored beforehand, so this was stage 1 and the win saves 2. The value is there
  // before another frame runs.
  EXPECT_EQ(store->ReadInt(UserDataManager::USER_STAGE_NUM), 2);
  EXPECT_TRUE(battle().m_ConfettiEffect->SelfActive());
  Frame();
  EXPECT_TRUE(Screen<UiResultWin>().IsActive());
  EXPECT_FALSE(Screen<UiBattle>().IsActive());

  // Back home, the next stage's level.
  battle().RetryGame();
  Frame();
  EXPECT_EQ(Screen<UiHome>().m_StageText->Text(), "level 2");
  EXPECT_TRUE(Screen<UiHome>().IsActive());
  EXPECT_FALSE(Screen<UiResultWin>().IsActive());
  EXPECT_FALSE(battle().m_ConfettiEffect->SelfActive());
  // The gift list is filled during this call, so it can be compared with the picks for stage 2
  // without running a frame.
  battle().BattleReady();
  const auto& colors = battle().m_DataGiftBoxColorList->m_GiftBoxColorList;
  const auto picks = LevelRules::GiftBoxPicks(2, battle().GetRequestGiftBoxCount(), static_cast<int>(colors.size()),
                                              static_cast<int>(battle().GetGiftBoxModelTemplateList().size()));
  EXPECT_EQ(battle().GetGiftInfoList()[0].m_ColorData, colors[static_cast<std::size_t>(picks[0].colorIndex)]);
}

TEST_F(StageRulesTest, ABoxIsCountedOnceHoweverOftenItsEventFires) {
  StartBattle();
  // The box is held across both events. ClearCurrentBox would look up the current box again and
  // send the second event to the next one.
  const auto box = battle().GetCurGiftBoxBase();
  box->OnClearMoveStart();
  box->OnClearMoveStart();
  EXPECT_EQ(battle().GetClearGiftBoxCount(), 1);
  EXPECT_EQ(battle().GetComboCount(), 1);
  // A repeated event must not leave a second rating popup either.
  EXPECT_EQ(Screen<UiBattle>().m_UiRatingRoot->GetEntity().ChildCount(), 1u);
}

TEST_F(StageRulesTest, TheCountdownEndsTheStageInTheFrameItCrossesZero) {
  StartBattle();
  float previous = battle().GetCountDownTimer();
  ASSERT_TRUE(FramesUntil([&] {
    // Returning before the assignment leaves the previous value at the last frame in which the
    // stage was not yet lost.
    if (battle().GetGameState() == State::Lose) return true;
    previous = battle().GetCountDownTimer();
    return false;
  }));
  // Together the two checks pin down the frame: the timer was above zero one frame earlier and is
  // at or below zero now, so the loss came neither early nor a frame late.
  EXPECT_GT(previous, 0.0f);
  EXPECT_LE(battle().GetCountDownTimer(), 0.0f);
  // The test never wrote a stage number, so the mere presence of the key would show that the loss
  // saved something.
  EXPECT_FALSE(store->Contains(UserDataManager::USER_STAGE_NUM)) << "a loss saves nothing";
  Frame();
  EXPECT_TRUE(Screen<UiResultLose>().IsActive());
  EXPECT_FALSE(Screen<UiBattle>().IsActive());
  // Pieces and boxes stay until the retry.
  EXPECT_FALSE(battle().GetFieldObjectList().empty());
  EXPECT_TRUE(battle().GetCurGiftBoxBase());
}

TEST_F(StageRulesTest, AClearThatLandsAfterTheCountdownEndedNeitherCountsNorWins) {
  StartBattle();
  const int requested = battle().GetRequestGiftBoxCount();
  // Exactly one box is left open, so the clear that comes later would win the stage if it were
  // counted.
  for (int i = 1; i < requested; ++i) ClearCurrentBox();
  // The clock runs down to its last moment (long steps first, then frames)...
  while (battle().GetCountDownTimer() > 1.0f) world.Step(1.0f / 3.0f);
  while (battle().GetCountDownTimer() > 0.2f) Frame();
  // At most 0.2 s are left, less than the clear clip needs, yet the stage must still be running or
  // the box would not be filled during play.
  ASSERT_EQ(battle().GetGameState(), State::Battle);
  // ...and the last box is filled: its clear clip hands the clear over 0.45 s later, after the end.
  const auto last = battle().GetCurGiftBoxBase();
  FillCurrentBox();
  // The reference reads as empty once the box is destroyed, which is after its clear event was
  // due. Waiting for the loss alone would end the test before the late clear arrives.
  ASSERT_TRUE(FramesUntil([&] { return !last; }, 200));
  EXPECT_EQ(battle().GetGameState(), State::Lose);
  EXPECT_EQ(battle().GetClearGiftBoxCount(), requested - 1);
  EXPECT_FALSE(store->Contains(UserDataManager::USER_STAGE_NUM)) << "a loss saves nothing";
  EXPECT_TRUE(Screen<UiResultLose>().IsActive());
  EXPECT_FALSE(Screen<UiResultWin>().IsActive());
}

TEST_F(StageRulesTest, PauseFreezesTheClocksThePhysicsAndTheAnimations) {
  Build();
  Frame();
  battle().BattleReady();
  ASSERT_TRUE(FramesUntil([&] { return battle().GetGameState() == State::Battle; }));
  ClearCurrentBox();  // a combo window is running, and the next box slides in
  Frame(5);
  // This is the box that became current with the clear. Five frames later it is still on its way
  // in, so its position would change if any time passed.
  const auto box = battle().GetCurGiftBoxBase();
  const auto animator = box->FindComponent<engine::AnimationController>();
  auto& physics = world.Service<engine::PhysicsWorld>();

  Screen<UiBattle>().m_PauseButton->Clicked().Raise();
  EXPECT_TRUE(Screen<UiBattle>().m_PauseRoot->SelfActive());
  EXPECT_EQ(world.GetTime().TimeScale(), 0.0f);
  // The values are taken after the pause began, so whatever changes from here on changed during
  // the pause.
  const float countdown = battle().GetCountDownTimer();
  const float combo = battle().GetComboTimer();
  const auto steps = physics.StepCount();
  const auto pose = box->GetTransform().LocalPosition();
  const float animated = animator->CurrentState().normalized_time;
  Frame(120);
  // Exact equality is meant: with a time scale of zero not even a small step may reach the clocks
  // over these 120 frames.
  EXPECT_EQ(battle().GetCountDownTimer(), countdown);
  EXPECT_EQ(battle().GetComboTimer(), combo);
  EXPECT_EQ(physics.StepCount(), steps);
  EXPECT_EQ(box->GetTransform().LocalPosition(), pose);
  EXPECT_EQ(animator->CurrentState().normalized_time, animated);
  EXPECT_EQ(battle().GetComboCount(), 1);

  Screen<UiBattle>().m_PopupCloseButton->Clicked().Raise();
  EXPECT_FALSE(Screen<UiBattle>().m_PauseRoot->SelfActive());
  EXPECT_EQ(world.GetTime().TimeScale(), 1.0f);
  Frame(30);
  EXPECT_LT(battle().GetCountDownTimer(), countdown);
  EXPECT_GT(physics.StepCount(), steps);
  // A new position shows that the slide was interrupted and goes on, not that it had already ended
  // before the pause.
  EXPECT_NE(box->GetTransform().LocalPosition(), pose);
}

TEST_F(StageRulesTest, ThePausePanelsHomeButtonGoesHomeAndRestoresTime) {
  StartBattle();
  Screen<UiBattle>().m_PauseButton->Clicked().Raise();
  ASSERT_EQ(world.GetTime().TimeScale(), 0.0f);
  Screen<UiBattle>().m_HomeButton->Clicked().Raise();
  // The time scale belongs to the world and outlives the stage. Left at zero, it would keep the
  // next stage frozen.
  EXPECT_EQ(world.GetTime().TimeScale(), 1.0f);
  EXPECT_FALSE(Screen<UiBattle>().m_PauseRoot->SelfActive());
  EXPECT_EQ(battle().GetGameState(), State::Home);
  Frame();
  EXPECT_TRUE(Screen<UiHome>().IsActive());
  EXPECT_FALSE(Screen<UiBattle>().IsActive());
  EXPECT_TRUE(world.FindAllInScene<FieldObject>().empty());
}

TEST_F(StageRulesTest, ARetryWhileABoxClearsDestroysEverythingOfTheStage) {
  StartBattle();
  // This makes a copy of the list. A reference could show the second stage's entries later and the
  // comparison below would prove nothing.
  const auto firstLevel = battle().GetGiftInfoList();
  FillCurrentBox();
  Frame(20);  // the clear animation is under way: the match effect has moved to the boxes' root
  battle().RetryGame();
  Frame();
  EXPECT_TRUE(world.FindAllInScene<FieldObject>(true).empty());
  EXPECT_TRUE(world.FindAllInScene<GiftBoxBase>(true).empty());
  EXPECT_EQ(battle().m_GiftBoxRoot->ChildCount(), 0u) << "no match effect is left behind";
  EXPECT_EQ(battle().GetDraggingObject(), nullptr);

  battle().BattleReady();
  // The stage was left without a win, so the stage number is unchanged and the same level has to
  // come out again, entry by entry.
  ASSERT_EQ(battle().GetGiftInfoList().size(), firstLevel.size());
  for (std::size_t i = 0; i < firstLevel.size(); ++i) {
    EXPECT_EQ(battle().GetGiftInfoList()[i].m_ColorData, firstLevel[i].m_ColorData);
    EXPECT_EQ(battle().GetGiftInfoList()[i].m_ModelTemplate, firstLevel[i].m_ModelTemplate);
  }
  EXPECT_EQ(battle().GetClearGiftBoxCount(), 0);
}

TEST_F(StageRulesTest, MatchEffectsGoWithTheirAnimationAndDoNotPileUpAcrossStages) {
  StartBattle();
  for (int round = 0; round < 2; ++round) {
    FillCurrentBox();
    // In the second round a count of 1 also shows that the retry set the clear count back to zero.
    ASSERT_TRUE(FramesUntil([&] { return battle().GetClearGiftBoxCount() == 1; }));
    Frame(90);  // the cleared box is gone, and its match effect with the end of its animation
    // Boxes and match effects share this root, so a child without a GiftBoxBase is taken for an
    // effect.
    int effects = 0;
    for (const auto& child : battle().m_GiftBoxRoot->Children())
      if (!child->FindComponent<GiftBoxBase>()) ++effects;
    EXPECT_EQ(effects, 0);
    battle().RetryGame();
    Frame();
    EXPECT_EQ(battle().m_GiftBoxRoot->ChildCount(), 0u);
    battle().BattleReady();
    ASSERT_TRUE(FramesUntil([&] { return battle().GetGameState() == State::Battle; }));
    Frame(90);
  }
}

TEST_F(StageRulesTest, TheDebugFloorButtonCyclesThroughThePictures) {
  StartBattle();
  const auto& pictures = battle().m_BgPictureList;
  ASSERT_EQ(pictures.size(), 3u);
  // Four steps over three pictures give the numbers 1, 2, 0 and 1, which crosses the end of the
  // list and goes one beyond it.
  for (std::size_t i = 1; i <= 4; ++i) {
    battle().ChangeBgPicture();
    EXPECT_EQ(battle().GetBgPictureNum(), static_cast<int>(i % 3));
    EXPECT_EQ(battle().m_FloorPicture->Image(), pictures[i % 3]);
  }
  // An empty list has no next picture, and the call reports that with the engine's error.
  battle().m_BgPictureList.clear();
  EXPECT_THROW(battle().ChangeBgPicture(), engine::InvalidOperationError);
}

}  // namespace
}  // namespace game::testing
