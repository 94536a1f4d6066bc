#include "game/screens/UiHome.h"

#include <string>

#include "engine/Clone.h"
#include "game/battle/BattleManager.h"

namespace game {

void UiHome::UiInitialize() {
  GameScreen::UiInitialize();
  m_StartButton->Clicked().Add([] { BattleManager::GetInstance()->BattleReady(); });
}

void UiHome::SetStageText(int stageNum) { m_StageText->SetText("level " + std::to_string(stageNum)); }

std::shared_ptr<engine::Component> UiHome::OnClone() const {
  auto copy = std::make_shared<UiHome>();
  copy->m_StartButton = m_StartButton;
  copy->m_StageText = m_StageText;
  return copy;
}

void UiHome::OnRemapReferences(const engine::CloneContext& context) {
  context.Remap(m_StartButton);
  context.Remap(m_StageText);
}

}  // namespace game
