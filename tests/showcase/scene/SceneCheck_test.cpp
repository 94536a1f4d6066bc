// The check of the scene's content before the first frame: the demo scene is complete, and each
// piece taken away is named.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "game/battle/BattleManager.h"
#include "game/screens/UiBattle.h"
#include "game/screens/UiManager.h"
#include "presentation/ui/UiSystem.h"
#include "showcase/scene/DemoScene.h"
#include "showcase/scene/SceneCheck.h"

namespace game::showcase {
namespace {

// Builds the demo scene, takes pieces out of it and compares the list of problems that SceneCheck
// returns. The managers are singletons, so the fixture resets them before the scene makes its own
// and again afterwards for the next test. The log is captured before the scene is built, because
// members are initialised ahead of the constructor's body.
class SceneCheckTest : public ::testing::Test {
 protected:
  SceneCheckTest() {
    vemlo::UiSystem::ResetForTests();
    BattleManager::ResetForTests();
    UiManager::ResetForTests();
    scene = DemoScene::Build(world);
  }
  ~SceneCheckTest() override {
    vemlo::UiSystem::ResetForTests();
    BattleManager::ResetForTests();
    UiManager::ResetForTests();
    engine::Log::Reset();
  }
  // A substring is enough, so a message may say more than the part the test looks for.
  bool Names(const std::vector<std::string>& problems, const std::string& text) {
    return std::any_of(problems.begin(), problems.end(), [&](const std::string& p) { return p.find(text) != std::string::npos; });
  }

  std::shared_ptr<engine::CapturingLogSink> log = engine::Log::Capture();
  engine::World world;
  DemoScene scene;
};

TEST_F(SceneCheckTest, TheDemoSceneIsComplete) { EXPECT_EQ(SceneCheck::Problems(world), std::vector<std::string>{}); }

TEST_F(SceneCheckTest, EveryMissingPieceIsNamed) {
  BattleManager& battle = *scene.battle.Get();
  battle.m_DataGiftBoxColorList = std::make_shared<DataGiftBoxColorList>();
  battle.m_RequestUiPos.clear();
  battle.m_GiftBoxModelTemplateList.front()->m_Top = nullptr;
  UiManager& ui = *UiManager::GetInstance().Get();
  // This one change causes two problems: a class name that is not known, and no setup left for
  // UiHeader.
  ui.m_UiObjectSetupList[4].m_ClassName = "UiFooter";
  for (const auto& setup : ui.m_UiObjectSetupList)
    if (const auto battleScreen = setup.m_UiObjectTemplate->FindComponent<UiBattle>()) battleScreen->m_PauseButton = nullptr;
  world.Layers().SetName(9, "");

  const auto problems = SceneCheck::Problems(world);
  for (const char* expected : {"the gift-box colour list", "the request icon's world anchor",
                               "the gift box model \"GiftBoxModelPair\"'s lid", "\"UiFooter\": a known screen class",
                               "a setup for the screen UiHeader", "the battle screen's pause button",
                               "the layer \"TappedObject\""})
    EXPECT_TRUE(Names(problems, expected)) << expected;
  // Six changes give seven problems, the renamed class counting twice. The exact number also rules
  // out reports about pieces that are still there.
  EXPECT_EQ(problems.size(), 7u);
}

}  // namespace
}  // namespace game::showcase
