#pragma once
// The debug header, shown over every screen: a debug panel behind a hidden button (box and colour
// pickers, a background switch, a stage number field). With the button hidden the panel cannot be
// opened; the stage field still works when reached.

#include <string>
#include <tuple>

#include "engine/ui/UiButton.h"
#include "engine/ui/UiDropdown.h"
#include "engine/ui/UiInputField.h"
#include "engine/ui/UiToggle.h"
#include "game/screens/GameScreen.h"

namespace game {

class UiHeader : public GameScreen {
 public:
  void UiInitialize() override;

  // A stage number typed into the field, when the edit ends: above 0 it becomes the stage and the
  // game goes back home; 0 and below are ignored; text that is not a 32-bit integer fails (format or
  // out-of-range error) and changes nothing.
  static void OnStageInputEnded(const std::string& text);

  engine::Ref<engine::UiButton> m_DebugButton;
  engine::Ref<engine::Entity> m_DebugRoot;
  engine::Ref<engine::UiButton> m_DebugVisibleButton;
  engine::Ref<engine::UiButton> m_ChangeBgButton;
  engine::Ref<engine::UiToggle> m_ObjectPastelToggle;
  engine::Ref<engine::UiButton> m_GiftBoxGenerateButton;
  engine::Ref<engine::UiDropdown> m_GiftBoxTemplateDropdown;
  engine::Ref<engine::UiDropdown> m_GiftBoxColorDropdown;
  int m_GiftBoxColorIndex = 0;
  int m_GiftBoxTemplateIndex = 0;
  engine::Ref<engine::UiButton> m_GiftBoxTopButton;
  bool m_GiftBoxTopVisible = false;
  engine::Ref<engine::UiInputField> m_StageInputField;
  engine::Ref<engine::UiButton> m_CreateDummyObjButton;

  // The scene fields a clone copies.
  auto Fields() {
    return std::tie(m_DebugButton, m_DebugRoot, m_DebugVisibleButton, m_ChangeBgButton, m_ObjectPastelToggle,
                    m_GiftBoxGenerateButton, m_GiftBoxTemplateDropdown, m_GiftBoxColorDropdown, m_GiftBoxColorIndex,
                    m_GiftBoxTemplateIndex, m_GiftBoxTopButton, m_GiftBoxTopVisible, m_StageInputField,
                    m_CreateDummyObjButton);
  }

 protected:
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override;
  void OnRemapReferences(const engine::CloneContext& context) override;
};

}  // namespace game
