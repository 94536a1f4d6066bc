#pragma once
// The result screens after a stage: won and lost. Each has a retry button that goes back home.

#include <tuple>

#include "engine/ui/UiButton.h"
#include "game/CloneFields.h"
#include "game/screens/GameScreen.h"

namespace game {

class UiResult : public GameScreen {
 public:
  // The retry button goes back to the home screen.
  void UiInitialize() override;

  engine::Ref<engine::UiButton> m_RetryButton;

  // The scene fields a clone copies.
  auto Fields() { return std::tie(m_RetryButton); }

 protected:
  void OnRemapReferences(const engine::CloneContext& context) override;
};

class UiResultWin final : public UiResult {
 protected:
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override { return CloneFields(*this); }
};

class UiResultLose final : public UiResult {
 protected:
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override { return CloneFields(*this); }
};

}  // namespace game
