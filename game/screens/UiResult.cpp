/*
 * Gives both result screens the same retry wiring and reference remapping; the derived classes add
 * only their cloning.
 */
#include "game/screens/UiResult.h"

#include "game/battle/BattleManager.h"

namespace game {

void UiResult::UiInitialize() {
  GameScreen::UiInitialize();
  m_RetryButton->Clicked().Add([] { BattleManager::GetInstance()->RetryGame(); });
}

void UiResult::OnRemapReferences(const engine::CloneContext& context) { RemapFields(*this, context); }

}  // namespace game
