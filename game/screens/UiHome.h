#pragma once
// The home screen: the stage number and the start button.

#include <tuple>

#include "engine/ui/UiButton.h"
#include "engine/ui/UiText.h"
#include "game/screens/GameScreen.h"

namespace game {

class UiHome : public GameScreen {
 public:
  // The start button starts the stage.
  void UiInitialize() override;
  // "level " and the number in decimal.
  void SetStageText(int stageNum);

  engine::Ref<engine::UiButton> m_StartButton;
  engine::Ref<engine::UiText> m_StageText;

  // The scene fields a clone copies.
  auto Fields() { return std::tie(m_StartButton, m_StageText); }

 protected:
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override;
  void OnRemapReferences(const engine::CloneContext& context) override;
};

}  // namespace game
