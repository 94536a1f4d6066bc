// Start-up and the managers around the stage rules: the driver's first frame, the saved stage number,
// the social activation at start and at each resume, the camera's fit to the screen, the touch test.

#include <gtest/gtest.h>

#include <limits>

#include "engine/camera/Camera.h"
#include "engine/display/Screen.h"
#include "engine/platform/SocialSdk.h"
#include "game/managers/CameraFitter.h"
#include "game/managers/GameManager.h"
#include "showcase/game/GameTestSupport.h"

namespace game::testing {
namespace {

// Checks what the first frame sets up and how single managers act on stored numbers, resume
// notices, screen sizes and touches. Tests of the whole start-up use Build and then Frame, since
// the driver does its steps in the first frame. The others add one manager to an entity of their
// own, some in a separate world, so that no other start-up step can affect the result. Results are
// read from counters of the services, from the shared preference store and from the captured log.
class StartUpTest : public GameTest {};

TEST_F(StartUpTest, TheFirstFrameStartsEveryManagerInOrder) {
  Build();
  Frame();
  EXPECT_EQ(world.GetTime().FrameRateTarget(), 60);
  const auto& sdk = world.Service<engine::SocialSdk>();
  EXPECT_EQ(sdk.InitializeCount(), 1);
  // The app is activated once by start-up itself, without any resume notice.
  EXPECT_EQ(sdk.ActivateAppCount(), 1);
  EXPECT_EQ(user().m_StageNum, 1) << "no saved stage: the first";
  const auto ui = vemlo::UiSystem::GetInstance();
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->EntityRef(), scene.gameManager) << "the UI system joins the driver's entity";
  for (const auto type : {engine::Type::Of<UiHome>(), engine::Type::Of<UiBattle>(), engine::Type::Of<UiResultWin>(),
                          engine::Type::Of<UiResultLose>(), engine::Type::Of<UiHeader>()})
    EXPECT_TRUE(ui->IsUiObjectExist(type)) << type;
  EXPECT_EQ(battle().GetGameState(), State::Home);
  EXPECT_TRUE(Screen<UiHome>().IsActive());
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
}

TEST_F(StartUpTest, AMissingManagerStopsTheStartUpAtItsStep) {
  Build();
  const auto manager = UiManager::GetInstance();
  world.DestroyNow(manager);
  // Destroying the entity's component is followed by clearing the singleton, so that the start-up
  // step finds no UiManager when it asks for one.
  UiManager::ResetForTests();
  // More than one frame runs to show that later frames do not carry on with the steps after the
  // failed one.
  Frame(3);
  // Step 6 ran (the UI system is there), step 7 failed, step 8 never ran.
  ASSERT_TRUE(vemlo::UiSystem::GetInstance());
  EXPECT_FALSE(vemlo::UiSystem::GetInstance()->IsUiObjectExist(engine::Type::Of<UiHome>()));
  const auto errors = log->Texts(engine::LogLevel::Error);
  // The list must hold something before its front is read, so this check ends the test on failure.
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.front().find("OnFirstFrame"), std::string::npos) << errors.front();
  EXPECT_NE(errors.front().find("was used"), std::string::npos) << errors.front();
}

TEST_F(StartUpTest, AStoredStageBelowOneStartsAtStageOne) {
  // Zero is the nearest value below the limit and the smallest int the farthest.
  for (const int stored : {0, -7, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(stored);
    store->WriteInt(UserDataManager::USER_STAGE_NUM, stored);
    // Each pass makes its own world and its own UserDataManager, so the instance registered by the
    // pass before has to be forgotten first.
    ResetGameSingletons();
    engine::World other;
    other.Service<engine::Preferences>().Use(store);
    const auto manager = other.CreateEntity("User")->Add<UserDataManager>();
    manager->LoadUserData();
    EXPECT_EQ(manager->m_StageNum, 1);
    EXPECT_EQ(manager->GetStageNum(), 1);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Warning,
                              "UserDataManager: the stored stage number " + std::to_string(stored) +
                                  " is below 1; starting at stage 1"));
  }
}

TEST_F(StartUpTest, TheStageNumberIsSavedAtEachChangeAndStopsAtTheLastStage) {
  Build();
  Frame();
  user().AddStageNum();
  EXPECT_EQ(store->ReadInt(UserDataManager::USER_STAGE_NUM), 2);
  // One below the largest int lets the next call reach the limit and the one after it try to pass
  // it, where a plain increment would overflow a signed int.
  user().SetStageNum(std::numeric_limits<int>::max() - 1);
  user().AddStageNum();
  EXPECT_EQ(user().m_StageNum, std::numeric_limits<int>::max());
  user().AddStageNum();
  EXPECT_EQ(user().m_StageNum, std::numeric_limits<int>::max()) << "the counter does not wrap to a negative stage";
  EXPECT_EQ(store->ReadInt(UserDataManager::USER_STAGE_NUM), std::numeric_limits<int>::max());
  // And the last stage still builds a level.
  battle().BattleReady();
  EXPECT_GE(battle().GetRequestGiftBoxCount(), 10);
  EXPECT_LE(battle().GetRequestGiftBoxCount(), 19);
}

TEST_F(StartUpTest, EachResumeActivatesTheAppAgainAndAPauseSendsNothing) {
  Build();
  Frame();
  auto& sdk = world.Service<engine::SocialSdk>();
  world.NotifyPause(true);
  EXPECT_EQ(sdk.ActivateAppCount(), 1);
  world.NotifyPause(false);
  EXPECT_EQ(sdk.ActivateAppCount(), 2);
  // A second resume without a pause in between counts too: activations follow the notices, not
  // changes of state.
  world.NotifyPause(false);
  EXPECT_EQ(sdk.ActivateAppCount(), 3);
  EXPECT_EQ(sdk.InitializeCount(), 1);
}

TEST_F(StartUpTest, AResumeBeforeTheSdkIsReadyInitialisesItFirst) {
  // Neither Build nor Frame has run, so nothing has initialised the SDK when the resume arrives.
  const auto analytics = world.CreateEntity("Analytics")->Add<AnalyticsManager>();
  auto& sdk = world.Service<engine::SocialSdk>();
  world.NotifyPause(false);
  EXPECT_EQ(sdk.InitializeCount(), 1);
  EXPECT_EQ(sdk.ActivateAppCount(), 1);
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), 0u) << "never sent before the SDK is initialised";
}

struct FitCase {
  int width;
  int height;
  float size;
};

TEST_F(StartUpTest, TheCameraFitsTheScreenOnceWhenItIsMade) {
  // The half height of 8 belongs to a 9:16 screen and scales with the screen's width over its
  // height. For 1080 by 2400 that is 0.45 against 0.5625, so 8 * 0.8 = 6.4, and 720 by 1280 has
  // the 9:16 shape and keeps 8.
  const FitCase cases[] = {{1080, 1920, 8.0f}, {1080, 2400, 6.4f}, {720, 1280, 8.0f}, {1200, 1920, 8.0f * 1200.0f / 1080.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    engine::World other;
    other.Service<engine::Screen>().SetResolution(c.width, c.height);
    const auto entity = other.CreateEntity("Camera");
    const auto camera = entity->Add<engine::Camera>();
    camera->SetProjection(engine::CameraProjection::Orthographic);
    camera->SetOrthoHalfHeight(8.0f);
    camera->SetMain(true);
    // The fitter comes last because it fits while it is being added: the camera must already have
    // its projection, its half height and its role as main camera.
    entity->Add<CameraFitter>(9.0f, 16.0f);
    EXPECT_FLOAT_EQ(camera->OrthoHalfHeight(), c.size);
    // Fitting again to this size would give 8 * 0.36 / 0.5625 = 5.12, clearly different from the
    // four expected values.
    other.Service<engine::Screen>().SetResolution(1080, 3000);
    other.Step(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(camera->OrthoHalfHeight(), c.size) << "not fitted again";
  }
}

TEST_F(StartUpTest, ATouchCountsInEveryFrameItIsOnTheScreen) {
  const auto inputManager = world.CreateEntity("Input")->Add<InputManager>();
  Frame();
  EXPECT_FALSE(inputManager->IsTap());
  // A touch shows up in IsTap only after the next Frame, so each change of input here is followed
  // by one.
  input().BeginTouch(0, {100, 100});
  Frame();
  EXPECT_TRUE(inputManager->IsTap());
  input().BeginTouch(1, {300, 300});
  Frame();
  EXPECT_TRUE(inputManager->IsTap()) << "two fingers count like one";
  input().EndTouch(0);
  input().EndTouch(1);
  Frame();
  EXPECT_TRUE(inputManager->IsTap()) << "a lifted finger still counts in its frame";
  Frame();
  EXPECT_FALSE(inputManager->IsTap());
}

}  // namespace
}  // namespace game::testing
