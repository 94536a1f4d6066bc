#pragma once
// A world holding the demo scene, stepped at 60 frames a second, with helpers that bring the game to
// a state and reach its parts. The uniform random source is seeded, so every run of a test places
// the pieces the same way. The game has no scene of its own, so the tests that play it in one live
// here, with the scene library, and the game's own tests stay free of it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/Log.h"
#include "engine/World.h"
#include "engine/input/Input.h"
#include "engine/platform/RandomSource.h"
#include "engine/prefs/Preferences.h"
#include "game/battle/BattleManager.h"
#include "game/managers/AnalyticsManager.h"
#include "game/managers/DebugManager.h"
#include "game/managers/InputManager.h"
#include "game/screens/UiBattle.h"
#include "game/screens/UiHeader.h"
#include "game/screens/UiHome.h"
#include "game/screens/UiManager.h"
#include "game/screens/UiResult.h"
#include "game/userdata/UserDataManager.h"
#include "presentation/ui/UiSystem.h"
#include "showcase/play/ScriptedPlayer.h"
#include "showcase/scene/DemoScene.h"

namespace game::testing {

inline void ResetGameSingletons() {
  vemlo::UiSystem::ResetForTests();
  AnalyticsManager::ResetForTests();
  DebugManager::ResetForTests();
  UserDataManager::ResetForTests();
  InputManager::ResetForTests();
  UiManager::ResetForTests();
  BattleManager::ResetForTests();
}

class GameTest : public ::testing::Test {
 protected:
  using State = BattleManager::E_GAME_STATE;
  static constexpr float FRAME_TIME = 1.0f / 60.0f;
  // No test waits longer than this for the game to reach a state.
  static constexpr int FRAME_BOUND = 4000;

  GameTest() {
    ResetGameSingletons();
    world.Service<engine::RandomSource>().Seed(1234);
    world.Service<engine::Preferences>().Use(store);
  }
  ~GameTest() override {
    engine::Log::Reset();
    ResetGameSingletons();
  }

  // Builds the demo scene (call after setting up the store or the screen).
  void Build() { scene = showcase::DemoScene::Build(world); }

  void Frame(int frames = 1) {
    for (int i = 0; i < frames; ++i) world.Step(FRAME_TIME);
  }
  // Frames until `done` holds; fails the test after FRAME_BOUND frames.
  bool FramesUntil(const std::function<bool()>& done, int bound = FRAME_BOUND) {
    for (int i = 0; i < bound; ++i) {
      if (done()) return true;
      Frame();
    }
    ADD_FAILURE() << "the game did not get there within " << bound << " frames";
    return false;
  }
  // From a new scene to the battle of the saved stage, with the pieces come to rest.
  void StartBattle() {
    if (!scene.battle) Build();
    Frame();
    battle().BattleReady();
    ASSERT_TRUE(FramesUntil([&] { return battle().GetGameState() == State::Battle; }));
    Frame(90);
  }

  BattleManager& battle() { return *scene.battle.Get(); }
  template <class T>
  T& Screen() {
    const auto screen = vemlo::UiSystem::GetInstance()->GetUiObject<T>();
    if (!screen) throw engine::NullReferenceError("no such screen");
    return *screen;
  }
  UserDataManager& user() { return *UserDataManager::GetInstance().Get(); }
  engine::Input& input() { return world.Service<engine::Input>(); }

  // Where a world point shows on the screen.
  engine::Vector2 OnScreen(const engine::Vector3& point) {
    const auto p = scene.mainCamera->ScreenPointOf(point);
    return {p.x, p.y};
  }
  engine::Vector3 DropZoneCentre() { return scene.dropZone->GetTransform().Position(); }

  // A piece lying in the field (not in a box, not held) of the colour, or of another colour.
  engine::Ref<FieldObject> FieldPiece(const std::shared_ptr<DataGiftBoxColor>& color, bool sameColor = true) {
    for (const auto& piece : battle().GetFieldObjectList()) {
      if (!piece || piece->GetEntity().Parent() != battle().m_ObjectRoot) continue;
      if (piece->GetColorData()->IsSameColor(*color) == sameColor) return piece;
    }
    return nullptr;
  }
  std::shared_ptr<DataGiftBoxColor> CurrentColor() { return battle().GetCurGiftBoxBase()->GetColorData(); }

  // Grabs a piece as a finger would, but in one call: the piece moves to an uncovered spot, the
  // pointer goes over it, and the grab runs.
  void Grab(const engine::Ref<FieldObject>& piece, const engine::Vector3& spot = {3.5f, 5.8f, -2.0f}) {
    piece->GetTransform().SetPosition(spot);
    piece->GetRigidBody()->SetVelocity(engine::Vector3::Zero());
    input().MoveMouse(OnScreen(spot));
    world.Service<engine::Input>().Sample();
    battle().GrabObject();
    ASSERT_EQ(battle().GetDraggingObject(), piece);
  }
  // Lets the held piece go at a world point, as the finger leaving would.
  void ReleaseAt(const engine::Vector3& point) {
    battle().GetDraggingObject()->GetTransform().SetPosition(point);
    battle().ReleaseObject();
  }
  // Fills the current box with pieces of its colour through grab and release.
  void FillCurrentBox() {
    const auto box = battle().GetCurGiftBoxBase();
    while (box->HasFreeSlot()) {
      Grab(FieldPiece(box->GetColorData()));
      ReleaseAt(DropZoneCentre());
    }
  }

  std::shared_ptr<engine::CapturingLogSink> log = engine::Log::Capture();
  std::shared_ptr<engine::MemoryPreferenceStore> store = std::make_shared<engine::MemoryPreferenceStore>();
  engine::World world;
  showcase::DemoScene scene;
};

}  // namespace game::testing
