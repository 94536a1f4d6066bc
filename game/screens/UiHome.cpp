/*
 * Connects the start button to BattleReady and writes the stage label; the number comes from the
 * caller, so this screen keeps no stage of its own.
 */
#include "game/screens/UiHome.h"

#include <string>

#include "game/CloneFields.h"
#include "game/battle/BattleManager.h"

namespace game {

void UiHome::UiInitialize() {
  GameScreen::UiInitialize();
  m_StartButton->Clicked().Add([] { BattleManager::GetInstance()->BattleReady(); });
}

void UiHome::SetStageText(int stageNum) { m_StageText->SetText("level " + std::to_string(stageNum)); }

std::shared_ptr<engine::Component> UiHome::OnClone() const { return CloneFields(*this); }

void UiHome::OnRemapReferences(const engine::CloneContext& context) { RemapFields(*this, context); }

}  // namespace game
