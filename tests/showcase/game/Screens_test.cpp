// The game's screens: their texts (the stage, the timer and its last seconds, the boxes left, the
// request icon, the combo), the rating popups, the debug header and its stage field, and the UI
// manager that builds the screens from their templates.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/animation/AnimationController.h"
#include "engine/render/ShapeRenderer.h"
#include "engine/ui/UiGroup.h"
#include "game/Definition.h"
#include "showcase/game/GameTestSupport.h"

namespace game::testing {
namespace {

using engine::Vector3;

// Drives the game's screens through their own setters and handlers, then reads back what a player
// would see: texts, scales, active flags, animator triggers and gauge fill. The fixture builds the
// demo scene and steps one frame, so every test starts with the screens built and the battle
// screen hidden; tests that need it on show call ShowBattleScreen first, which runs the transition
// without starting a battle. Many tests walk a table of inputs and expected results on one screen,
// so state carries over from row to row. Anything the screens destroy is checked only after
// further frames.
class ScreensTest : public GameTest {
 protected:
  // The base constructor has already reset the singletons, seeded the random source and set the
  // preference store, so the scene is built on a known state.
  ScreensTest() {
    Build();
    Frame();
  }
  UiBattle& battleScreen() { return Screen<UiBattle>(); }
  // Shows the battle screen, as a stage would.
  void ShowBattleScreen() {
    // The first list names the screens to show and the second those to hide; null stands for no
    // screens on that side.
    vemlo::UiSystem::GetInstance()->ExecuteTransition(vemlo::UiSystem::Types<UiBattle>(), nullptr);
    Frame();
  }
};

TEST_F(ScreensTest, TheHomeScreenShowsTheStageNumber) {
  // The largest int checks that a ten-digit stage number is written out in full.
  for (const int stage : {1, 12, std::numeric_limits<int>::max()}) {
    Screen<UiHome>().SetStageText(stage);
    EXPECT_EQ(Screen<UiHome>().m_StageText->Text(), "level " + std::to_string(stage));
  }
}

struct TimerCase {
  float time;
  const char* text;
  bool hurry;
};

TEST_F(ScreensTest, TheTimerReadsMinutesAndSecondsAndHurriesBelowElevenSeconds) {
  ShowBattleScreen();
  // Seconds are rounded down, so 59.99 reads 00:59. The hurry flag turns on strictly below 11:
  // 11.0 is still calm, while 10.99, which reads 00:10, hurries. At 0.5 the text is already 00:00
  // and the flag stays on.
  const TimerCase cases[] = {{60.0f, "01:00", false}, {59.99f, "00:59", false}, {11.0f, "00:11", false},
                             {10.99f, "00:10", true}, {9.5f, "00:09", true},    {0.5f, "00:00", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    battleScreen().SetViewTime(c.time);
    EXPECT_EQ(battleScreen().m_TimerText->Text(), c.text);
    EXPECT_EQ(battleScreen().m_TimerAnimator->GetBool(UiBattle::IS_HURRY), c.hurry);
  }
}

TEST_F(ScreensTest, TheLastSecondsCountFromTenDownToZeroOnceEach) {
  ShowBattleScreen();
  UiBattle& screen = battleScreen();
  const auto& animator = screen.m_EndCountDownAnimator;
  std::vector<std::string> shown;
  int triggers = 0;
  // Some 720 calls a sixtieth of a second apart must raise the trigger only when the whole second
  // changes. The first comes just below 11 and shows "10"; the last comes below 1 and shows "0"
  // while time is still left, which makes eleven.
  for (float time = 12.0f; time > 0.0f; time -= 1.0f / 60.0f) {
    screen.SetViewTime(time);
    if (animator->IsTriggerRaised(UiBattle::DO_COUNT_DOWN)) {
      ++triggers;
      shown.push_back(screen.m_EndCountDownText->Text());
      // The world is not stepped in this loop, so the trigger is lowered by hand. Left raised, it
      // would be counted again at every later step.
      animator->LowerTrigger(UiBattle::DO_COUNT_DOWN);
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}));
  EXPECT_EQ(triggers, 11);
}

TEST_F(ScreensTest, TheRemainingCountIsTheRequestLessTheClears) {
  battleScreen().SetRequestCount(12);
  battleScreen().SetClearCount(0);
  EXPECT_EQ(battleScreen().m_ReaminCountText->Text(), "12");
  // The clear count is a total and not an increment: 12 - 3 gives 9.
  battleScreen().SetClearCount(3);
  EXPECT_EQ(battleScreen().m_ReaminCountText->Text(), "9");
}

TEST_F(ScreensTest, TheCaptionUnderTheRemainingCountSaysBoxForOne) {
  ShowBattleScreen();
  // The caption is found by its entity name, so renaming that entity in the scene breaks this
  // test.
  const auto caption = battleScreen().GetEntity().Find("RemainCaption")->FindComponent<engine::UiText>();
  ASSERT_TRUE(caption);
  struct Case {
    int clears;
    const char* count;
    const char* word;
  };
  battleScreen().SetRequestCount(3);
  // Only exactly one box takes the singular; zero is plural again. The last row goes back from 3
  // clears to 1, giving 3 - 1 = 2, so the text must follow the latest total and not the order of
  // calls.
  for (const Case& c : {Case{0, "3", "boxes"}, Case{2, "1", "box"}, Case{3, "0", "boxes"}, Case{1, "2", "boxes"}}) {
    battleScreen().SetClearCount(c.clears);
    Frame();
    EXPECT_EQ(battleScreen().m_ReaminCountText->Text(), c.count);
    EXPECT_EQ(caption->Text(), c.word) << c.count;
  }
}

// One call of ShowComboText: combo is the count before the current clear, so the text shows one
// more. A null text marks a row whose text is not checked.
struct ComboCase {
  int combo;
  bool shown;
  const char* text;
  float scale;
};

TEST_F(ScreensTest, TheComboTextCountsTheCurrentClearAndGrowsWithTheCombo) {
  ShowBattleScreen();
  // The scales fit 1 + combo / 8, capped at 2: a combo of 1 gives 1.125, 4 gives 1.5, 8 gives 2,
  // and 20 stays at 2. Zero and below hide the root and set its scale to 0.
  const ComboCase cases[] = {{1, true, "COMBO \xC3\x97 2", 1.125f}, {4, true, "COMBO \xC3\x97 5", 1.5f},
                             {8, true, "COMBO \xC3\x97 9", 2.0f},   {20, true, "COMBO \xC3\x97 21", 2.0f},
                             {0, false, nullptr, 0.0f},             {-1, false, nullptr, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combo);
    battleScreen().ShowComboText(c.combo);
    EXPECT_EQ(battleScreen().m_ComboRoot->SelfActive(), c.shown);
    // Comparing a string with a null pointer is undefined, so hidden rows must skip this check.
    if (c.text) {
      EXPECT_EQ(battleScreen().m_ComboText->Text(), c.text);
    }
    EXPECT_EQ(battleScreen().m_ComboRoot->GetTransform().LocalScale(), (Vector3{c.scale, c.scale, c.scale}));
    if (c.shown) {
      EXPECT_TRUE(battleScreen().m_ComboTextAnimator->IsTriggerRaised(UiBattle::SHOW_COMBO));
    }
  }
}

TEST_F(ScreensTest, TheComboGaugeShowsWhileACombolastsAndFillsByTheWindowLeft) {
  ShowBattleScreen();
  UiBattle& screen = battleScreen();
  // No combo hides the gauge even with time left in the window.
  screen.SetComboGauge(0, 3.0f);
  EXPECT_FALSE(screen.m_ComboGaugeTextRoot->SelfActive());
  // Half full at 2.5 seconds means a full window of 5. Unlike the combo text, the gauge shows the
  // count as given, without adding one.
  screen.SetComboGauge(2, 2.5f);
  EXPECT_TRUE(screen.m_ComboGaugeTextRoot->SelfActive());
  EXPECT_EQ(screen.m_ComboGaugeText->Text(), "2");
  EXPECT_FLOAT_EQ(screen.m_ComboGaugeFill->FillFraction(), 0.5f);
  // A window that has run out gives an empty gauge, not a negative fill.
  screen.SetComboGauge(1, -1.0f);
  EXPECT_FLOAT_EQ(screen.m_ComboGaugeFill->FillFraction(), 0.0f);
}

TEST_F(ScreensTest, TheRequestIconShowsThePieceInTheBoxColourAndTheSlotCount) {
  ShowBattleScreen();
  UiBattle& screen = battleScreen();
  const auto& colors = battle().m_DataGiftBoxColorList->m_GiftBoxColorList;
  screen.SetRequestModel(colors[2], 4, battle().m_ObjectTemplate, 0);
  const auto& icon = screen.m_RequestBoxInfoList[0];
  // Kept apart from the icon, whose m_Model is replaced by the next request, so that the fate of
  // this piece can still be checked.
  const auto first = icon.m_Model;
  ASSERT_TRUE(first);
  // The literal is split because a hex escape takes in every hex digit after it: unsplit, the 4
  // would become part of \x97.
  EXPECT_EQ(icon.m_NeedCountText->Text(), "\xC3\x97" "4");
  EXPECT_EQ(first->FindComponent<engine::ShapeRenderer>()->GetMaterial(0), colors[2]->m_MainMat);
  EXPECT_EQ(first->Layer(), world.Layers().IndexOf(Definition::UI_ICON_LAYER_NAME));
  EXPECT_EQ(first->Parent(), icon.m_ModelRoot);
  EXPECT_EQ(first->GetTransform().LocalPosition(), Vector3::Zero());

  screen.SetRequestModel(colors[0], 2, battle().m_ObjectTemplate, 0);
  Frame();
  EXPECT_FALSE(first) << "the earlier piece is gone";
  EXPECT_EQ(icon.m_NeedCountText->Text(), "\xC3\x97" "2");
  // The demo scene has a single request icon, so index 1 is the first past the end, and both
  // setters must refuse it.
  EXPECT_THROW(screen.SetRequestModel(colors[0], 2, battle().m_ObjectTemplate, 1), std::out_of_range);
  EXPECT_THROW(screen.SetRequestVisible(true, 1), std::out_of_range);
}

TEST_F(ScreensTest, TheRequestIconSitsOverItsPointOfTheWorld) {
  ShowBattleScreen();
  const Vector3 anchor = battle().m_RequestUiPos[0]->GetTransform().Position();
  battleScreen().SetRequestPos(anchor, 0);
  Frame();
  const auto& root = battleScreen().m_RequestBoxInfoList[0].m_Root;
  const auto onScreen = root->FindComponent<engine::UiRect>()->ScreenRect().Center();
  EXPECT_NEAR(onScreen.x, OnScreen(anchor).x, 0.5f);
  EXPECT_NEAR(onScreen.y, OnScreen(anchor).y, 0.5f);
}

TEST_F(ScreensTest, RatingPopupsShowTheirPictureAtTheirScaleAndGoAtTheEndOfTheirClip) {
  ShowBattleScreen();
  UiBattle& screen = battleScreen();
  const auto& area = *screen.m_UiRatingRoot.Get();
  screen.ShowRating(E_COMBO_RATING::AMAZING);
  ASSERT_EQ(area.GetEntity().ChildCount(), 1u);
  const auto popup = area.GetEntity().Child(0)->FindComponent<UiRating>();
  // AMAZING is the third rating, so index 2 selects its entry in both the picture list and the
  // scale list.
  EXPECT_EQ(popup->m_ImagePicture->GetPicture(), popup->m_RatingPictureList[2]);
  EXPECT_EQ(popup->m_ImagePicture->Rect().RectSize(), popup->m_RatingPictureList[2]->PictureSize());
  const float k = popup->m_RatingScale[2];
  EXPECT_EQ(popup->m_ImagePicture->GetTransform().LocalScale(), (Vector3{k, k, k}));
  // Somewhere inside the rating area.
  const auto at = popup->GetEntity().FindComponent<engine::UiRect>()->OffsetFromAnchor();
  const auto p = area.OffsetFromAnchor();
  EXPECT_LE(std::abs(at.x - p.x), area.RectSize().x / 2.0f);
  EXPECT_LE(std::abs(at.y - p.y), area.RectSize().y / 2.0f);
  // The ratings run from 0 to 3, so 4 is the first value without a picture.
  EXPECT_THROW(popup->SetImage(static_cast<E_COMBO_RATING>(4)), std::out_of_range);

  Frame(60);  // the popup's clip is 0.8 s long and ends with its OnAnimEnd event
  // The 0.8 s clip takes 48 frames, so 60 leave some to spare. The reference turns false once the
  // popup is destroyed.
  EXPECT_FALSE(popup);
  EXPECT_EQ(area.GetEntity().ChildCount(), 0u);
}

TEST_F(ScreensTest, ShowingTheBattleScreenAgainClearsWhatTheLastStageLeft) {
  ShowBattleScreen();
  UiBattle& screen = battleScreen();
  screen.ShowRating(E_COMBO_RATING::GOOD);
  screen.ShowRating(E_COMBO_RATING::WAOUH);
  screen.ShowComboText(3);
  vemlo::UiSystem::GetInstance()->ExecuteTransition(nullptr, vemlo::UiSystem::Types<UiBattle>());
  Frame();
  EXPECT_FALSE(screen.GetEntity().SelfActive());
  ShowBattleScreen();
  EXPECT_TRUE(screen.GetEntity().SelfActive());
  // Only two frames have passed since the popups appeared, far fewer than their clip needs, so the
  // screen itself must have cleared them.
  EXPECT_EQ(screen.m_UiRatingRoot->GetEntity().ChildCount(), 0u);
  EXPECT_FALSE(screen.m_ComboRoot->SelfActive());
  EXPECT_TRUE(screen.m_EndCountDownAnimator->IsInState(UiBattle::INIT_STATE));
}

TEST_F(ScreensTest, TheHeaderWiresItsDebugPanelAndHidesItsButton) {
  UiHeader& header = Screen<UiHeader>();
  EXPECT_FALSE(header.m_DebugRoot->SelfActive());
  EXPECT_FALSE(header.m_DebugButton->GetEntity().SelfActive());
  EXPECT_FALSE(header.m_ObjectPastelToggle->IsChecked());
  EXPECT_EQ(header.m_StageInputField->Text(), "1");
  std::vector<std::string> models;
  for (const auto& option : header.m_GiftBoxTemplateDropdown->Options()) models.push_back(option.text);
  // Whole lists are compared, so adding, renaming or reordering a box model or colour in the demo
  // content means updating these.
  EXPECT_EQ(models, (std::vector<std::string>{"GiftBoxModelPair", "GiftBoxModelTrio", "GiftBoxModelQuad", "GiftBoxModelWide"}));
  std::vector<std::string> colors;
  for (const auto& option : header.m_GiftBoxColorDropdown->Options()) colors.push_back(option.text);
  EXPECT_EQ(colors, (std::vector<std::string>{"Red", "Blue", "Green", "Yellow", "Purple", "Orange"}));

  // The panel's buttons still work for whoever reaches them.
  header.m_DebugButton->Clicked().Raise();
  EXPECT_TRUE(header.m_DebugRoot->SelfActive());
  const auto group = header.m_DebugButton->FindComponent<engine::UiGroup>();
  // The first press closes the panel and makes the debug button transparent through its group's
  // alpha; the second press brings the alpha back.
  header.m_DebugVisibleButton->Clicked().Raise();
  EXPECT_FALSE(header.m_DebugRoot->SelfActive());
  EXPECT_EQ(group->Alpha(), 0.0f);
  header.m_DebugVisibleButton->Clicked().Raise();
  EXPECT_EQ(group->Alpha(), 1.0f);
}

struct StageFieldCase {
  const char* text;
  int stage;  // the stage afterwards
};

TEST_F(ScreensTest, TheStageFieldTakesPositiveWholeNumbersOnly) {
  UiHeader& header = Screen<UiHeader>();
  header.m_DebugButton->Clicked().Raise();  // the field lies in the debug panel
  ASSERT_TRUE(header.m_StageInputField->TakesInputNow());
  // The rows depend on their order: "0" and "-3" parse but are ignored, so the 8 from the row
  // before stays. Spaces around the number and a plus sign are accepted, and the last row is the
  // largest int.
  const StageFieldCase accepted[] = {{"5", 5}, {" 7 ", 7}, {"+8", 8}, {"0", 8}, {"-3", 8}, {"2147483647", 2147483647}};
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.text);
    header.m_StageInputField->Focus();
    header.m_StageInputField->SetText(c.text);
    header.m_StageInputField->EndEdit();
    EXPECT_EQ(user().m_StageNum, c.stage);
    // The new stage must reach the preference store as well as the user data in memory.
    EXPECT_EQ(store->ReadInt(UserDataManager::USER_STAGE_NUM), c.stage);
  }
  // Back home at once, with the new stage.
  EXPECT_EQ(battle().GetGameState(), State::Home);
  EXPECT_EQ(Screen<UiHome>().m_StageText->Text(), "level 2147483647");

  // Text that is not one whole decimal number is a format error, whereas the well-formed numbers
  // below, starting one past the largest int, are range errors.
  for (const char* text : {"12abc", "", " ", "1 2", "0x10", "+-1"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(UiHeader::OnStageInputEnded(text), engine::FormatError);
  }
  EXPECT_THROW(UiHeader::OnStageInputEnded("2147483648"), engine::ArgumentOutOfRangeError);
  EXPECT_THROW(UiHeader::OnStageInputEnded("99999999999"), engine::ArgumentOutOfRangeError);
  EXPECT_EQ(user().m_StageNum, 2147483647) << "a failed parse changes nothing";
}

TEST_F(ScreensTest, TheUiManagerSkipsAnUnknownClassAndRefusesATemplateWithoutAScreen) {
  UiManager& manager = *UiManager::GetInstance().Get();
  const auto templateRoot = manager.m_UiObjectSetupList[0].m_UiObjectTemplate;
  const auto before = manager.m_UiRootTransform->ChildCount();
  EXPECT_FALSE(manager.CreateUiObject({"UiShop", templateRoot}, manager.m_UiRootTransform));
  // The adjacent literals join into one string, so the class name follows the message with no
  // separator. Comparing the whole list also proves that nothing else was logged as an error.
  EXPECT_EQ(log->Texts(engine::LogLevel::Error), std::vector<std::string>{"UiManager:CreateUiObject:存在しないクラス名です" "UiShop"});
  EXPECT_EQ(manager.m_UiRootTransform->ChildCount(), before);

  // The fixture has already registered a UiHome; it is removed first so that the creation below
  // does not meet it.
  vemlo::UiSystem::GetInstance()->RemoveUiObject(engine::Type::Of<UiHome>());
  const auto bare = world.CreateTemplate("Bare");
  EXPECT_THROW((void)manager.CreateUiObject({"UiHome", bare}, manager.m_UiRootTransform), engine::NullReferenceError);
}

TEST_F(ScreensTest, ScreensAreBuiltHiddenUnderTheUiRootWithTheirLayout) {
  UiManager& manager = *UiManager::GetInstance().Get();
  const auto& root = *manager.m_UiRootTransform.Get();
  ASSERT_EQ(root.ChildCount(), 5u);
  // The children stand in this order, and the checks below rely on it when they take child 0 as
  // the home screen and child 1 as the battle screen.
  const char* names[] = {"UiHome", "UiBattle", "UiResultWin", "UiResultLose", "UiHeader"};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto screen = root.Child(i);
    EXPECT_EQ(screen->Name(), names[i]);
    EXPECT_FALSE(screen->IsTemplate());
    EXPECT_EQ(screen->FindComponent<vemlo::UiObject>()->GetUiTag(), 0);
  }
  EXPECT_FALSE(root.Child(1)->SelfActive()) << "the battle screen waits hidden";
  EXPECT_EQ(root.Child(0)->FindComponent<engine::UiRect>()->ScreenRect(), (engine::Rect{0, 0, 1080, 1920}));
  // The screens' references point into their own copies, not into the templates.
  EXPECT_FALSE(Screen<UiHome>().m_StartButton->GetEntity().IsTemplate());
  // A reference still pointing into the template would change the template's widgets and leave the
  // screen on show untouched.
  EXPECT_TRUE(Screen<UiHome>().m_StartButton->GetEntity().IsDescendantOf(*root.Child(0).Get()));
  EXPECT_TRUE(battleScreen().m_UiRatingTemplate->GetEntity().IsTemplate()) << "the popup template stays a template";
  const auto& icon = battleScreen().m_RequestBoxInfoList.at(0);
  for (const auto& part : {icon.m_Root, icon.m_ModelRoot, icon.m_NeedCountText->EntityRef()})
    EXPECT_TRUE(part->IsDescendantOf(battleScreen().GetEntity())) << part->Path();
  EXPECT_TRUE(Screen<UiHeader>().m_StageInputField->GetEntity().IsDescendantOf(Screen<UiHeader>().GetEntity()));
  EXPECT_TRUE(Screen<UiResultLose>().m_RetryButton->GetEntity().IsDescendantOf(Screen<UiResultLose>().GetEntity()));
}

}  // namespace
}  // namespace game::testing
