#include "game/screens/UiHeader.h"

#include <string>
#include <vector>

#include "engine/Clone.h"
#include "engine/ui/UiGroup.h"
#include "game/NullCheck.h"
#include "game/battle/BattleManager.h"
#include "game/userdata/StageNumber.h"
#include "game/userdata/UserDataManager.h"

namespace game {

void UiHeader::UiInitialize() {
  GameScreen::UiInitialize();

  m_DebugButton->Clicked().Add([this] { m_DebugRoot->SetActive(!m_DebugRoot->ActiveSelf()); });
  m_DebugRoot->SetActive(false);

  m_DebugVisibleButton->Clicked().Add([this] {
    m_DebugRoot->SetActive(false);
    const auto group = m_DebugButton->GetComponent<engine::UiGroup>();
    group->SetAlpha(group->Alpha() == 1.0f ? 0.0f : 1.0f);
  });

  m_ChangeBgButton->Clicked().Add([] { BattleManager::GetInstance()->ChangeBgPicture(); });

  m_ObjectPastelToggle->ValueChanged().Add([](bool) {});
  m_ObjectPastelToggle->SetIsOn(false);

  m_GiftBoxGenerateButton->Clicked().Add([] {});

  const auto battle = BattleManager::GetInstance();
  std::vector<std::string> models;
  for (const auto& model : battle->GetGiftBoxModelTemplateList()) models.push_back(model->GetEntity().Name());
  m_GiftBoxTemplateDropdown->ClearOptions();
  m_GiftBoxTemplateDropdown->AddOptions(models);
  std::vector<std::string> colors;
  for (const auto& color : Deref(battle->GetDataGiftBoxColorList()).m_GiftBoxColorList) colors.push_back(Deref(color).Name());
  m_GiftBoxColorDropdown->ClearOptions();
  m_GiftBoxColorDropdown->AddOptions(colors);

  m_GiftBoxTopButton->Clicked().Add([] {});

  m_StageInputField->EditEnded().Add(&UiHeader::OnStageInputEnded);
  m_StageInputField->SetText(std::to_string(UserDataManager::GetInstance()->m_StageNum));

  m_CreateDummyObjButton->Clicked().Add([] {});

  m_DebugButton->GetEntity().SetActive(false);
}

void UiHeader::OnStageInputEnded(const std::string& text) {
  const int stageNum = StageNumber::Parse(text);
  if (stageNum <= 0) return;
  UserDataManager::GetInstance()->SetStageNum(stageNum);
  BattleManager::GetInstance()->RetryGame();
}

std::shared_ptr<engine::Component> UiHeader::OnClone() const {
  auto copy = std::make_shared<UiHeader>();
  copy->m_DebugButton = m_DebugButton;
  copy->m_DebugRoot = m_DebugRoot;
  copy->m_DebugVisibleButton = m_DebugVisibleButton;
  copy->m_ChangeBgButton = m_ChangeBgButton;
  copy->m_ObjectPastelToggle = m_ObjectPastelToggle;
  copy->m_GiftBoxGenerateButton = m_GiftBoxGenerateButton;
  copy->m_GiftBoxTemplateDropdown = m_GiftBoxTemplateDropdown;
  copy->m_GiftBoxColorDropdown = m_GiftBoxColorDropdown;
  copy->m_GiftBoxColorIndex = m_GiftBoxColorIndex;
  copy->m_GiftBoxTemplateIndex = m_GiftBoxTemplateIndex;
  copy->m_GiftBoxTopButton = m_GiftBoxTopButton;
  copy->m_GiftBoxTopVisible = m_GiftBoxTopVisible;
  copy->m_StageInputField = m_StageInputField;
  copy->m_CreateDummyObjButton = m_CreateDummyObjButton;
  return copy;
}

void UiHeader::OnRemapReferences(const engine::CloneContext& context) {
  context.Remap(m_DebugButton);
  context.Remap(m_DebugRoot);
  context.Remap(m_DebugVisibleButton);
  context.Remap(m_ChangeBgButton);
  context.Remap(m_ObjectPastelToggle);
  context.Remap(m_GiftBoxGenerateButton);
  context.Remap(m_GiftBoxTemplateDropdown);
  context.Remap(m_GiftBoxColorDropdown);
  context.Remap(m_GiftBoxTopButton);
  context.Remap(m_StageInputField);
  context.Remap(m_CreateDummyObjButton);
}

}  // namespace game
