/*
 * Wires the debug panel's controls and fills them from the battle and user data singletons, so
 * both must hold their data before UiInitialize runs. The two dropdowns take the names of the box
 * templates and colours in list order. A typed stage number goes through StageNumber::Parse into
 * the user data, and RetryGame follows.
 */
#include "game/screens/UiHeader.h"

#include <string>
#include <vector>

#include "game/CloneFields.h"
#include "engine/ui/UiGroup.h"
#include "game/NullCheck.h"
#include "game/battle/BattleManager.h"
#include "game/userdata/StageNumber.h"
#include "game/userdata/UserDataManager.h"

namespace game {

void UiHeader::UiInitialize() {
  GameScreen::UiInitialize();

  m_DebugButton->Clicked().Add([this] { m_DebugRoot->SetSelfActive(!m_DebugRoot->SelfActive()); });
  // Starts closed, so the first click on the debug button opens it.
  m_DebugRoot->SetSelfActive(false);

  m_DebugVisibleButton->Clicked().Add([this] {
    m_DebugRoot->SetSelfActive(false);
    const auto group = m_DebugButton->FindComponent<engine::UiGroup>();
    // The alpha itself is the stored state: exactly 1 becomes 0, and other values, such as 0.5,
    // become 1.
    group->SetAlpha(group->Alpha() == 1.0f ? 0.0f : 1.0f);
  });

  m_ChangeBgButton->Clicked().Add([] { BattleManager::GetInstance()->ChangeBgPicture(); });

  m_ObjectPastelToggle->ValueChanged().Add([](bool) {});
  m_ObjectPastelToggle->SetChecked(false);

  m_GiftBoxGenerateButton->Clicked().Add([] {});

  const auto battle = BattleManager::GetInstance();
  std::vector<std::string> models;
  for (const auto& model : battle->GetGiftBoxModelTemplateList()) models.push_back(model->GetEntity().Name());
  // Cleared first, so that the list holds only the names gathered here.
  m_GiftBoxTemplateDropdown->RemoveAllOptions();
  m_GiftBoxTemplateDropdown->AppendOptions(models);
  std::vector<std::string> colors;
  for (const auto& color : Deref(battle->GetDataGiftBoxColorList()).m_GiftBoxColorList) colors.push_back(Deref(color).Name());
  m_GiftBoxColorDropdown->RemoveAllOptions();
  m_GiftBoxColorDropdown->AppendOptions(colors);

  m_GiftBoxTopButton->Clicked().Add([] {});

  m_StageInputField->EditEnded().Add(&UiHeader::OnStageInputEnded);
  m_StageInputField->SetText(std::to_string(UserDataManager::GetInstance()->m_StageNum));

  m_CreateDummyObjButton->Clicked().Add([] {});

  m_DebugButton->GetEntity().SetSelfActive(false);
}

void UiHeader::OnStageInputEnded(const std::string& text) {
  const int stageNum = StageNumber::Parse(text);
  if (stageNum <= 0) return;
  // Stored before the restart, so that RetryGame runs with the new number already in place.
  UserDataManager::GetInstance()->SetStageNum(stageNum);
  BattleManager::GetInstance()->RetryGame();
}

std::shared_ptr<engine::Component> UiHeader::OnClone() const { return CloneFields(*this); }

void UiHeader::OnRemapReferences(const engine::CloneContext& context) { RemapFields(*this, context); }

}  // namespace game
