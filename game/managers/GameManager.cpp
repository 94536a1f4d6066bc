/*
 * Runs the start-up calls once, then passes the engine's callbacks on to singletons, with the UI
 * system going before the stage rules in both the frame and the late-frame step. The physics step
 * moves the grabbed object only while the game state is Battle.
 */
#include "game/managers/GameManager.h"

#include "engine/World.h"
#include "game/battle/BattleManager.h"
#include "game/managers/AnalyticsManager.h"
#include "game/managers/DebugManager.h"
#include "game/managers/InputManager.h"
#include "game/screens/UiManager.h"
#include "game/userdata/UserDataManager.h"
#include "presentation/ui/UiSystem.h"

namespace game {

void GameManager::OnFirstFrame() {
  GetWorld().GetTime().SetFrameRateTarget(TARGET_FRAME_RATE);
  AnalyticsManager::GetInstance()->AnalyticsInitialize();
  DebugManager::GetInstance()->ManagerInitialize();
  UserDataManager::GetInstance()->ManagerInitialize();
  UserDataManager::GetInstance()->LoadUserData();
  InputManager::GetInstance()->ManagerInitialize();
  // Added before UiManager starts, because CreateUiObject hands its screens to this system's
  // instance.
  GetEntity().Add<vemlo::UiSystem>();
  vemlo::UiSystem::GetInstance()->UiInitialize();
  UiManager::GetInstance()->UiInitialize();
  BattleManager::GetInstance()->ManagerInitialize();
}

void GameManager::OnFrame() {
  vemlo::UiSystem::GetInstance()->UiUpdate();
  BattleManager::GetInstance()->ManagerUpdate();
}

void GameManager::OnPhysicsStep() {
  const auto battle = BattleManager::GetInstance();
  if (battle->GetGameState() == BattleManager::E_GAME_STATE::Battle) battle->MoveGrabObject();
}

void GameManager::OnLateFrame() {
  vemlo::UiSystem::GetInstance()->UiLateUpdate();
  BattleManager::GetInstance()->ManagerLateUpdate();
}

}  // namespace game
