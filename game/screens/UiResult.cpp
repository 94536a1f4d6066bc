#include "game/screens/UiResult.h"

#include "engine/Clone.h"
#include "game/battle/BattleManager.h"

namespace game {

void UiResult::UiInitialize() {
  GameScreen::UiInitialize();
  m_RetryButton->Clicked().Add([] { BattleManager::GetInstance()->RetryGame(); });
}

void UiResult::OnRemapReferences(const engine::CloneContext& context) { context.Remap(m_RetryButton); }

}  // namespace game
