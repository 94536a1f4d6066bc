#pragma once
// The result screens after a stage: won and lost. Each has a retry button that goes back home.

#include "engine/ui/UiButton.h"
#include "game/screens/GameScreen.h"

namespace game {

class UiResult : public GameScreen {
 public:
  // The retry button goes back to the home screen.
  void UiInitialize() override;

  engine::Ref<engine::UiButton> m_RetryButton;

 protected:
  void OnRemapReferences(const engine::CloneContext& context) override;
  template <class T>
  [[nodiscard]] std::shared_ptr<engine::Component> CloneAs() const {
    auto copy = std::make_shared<T>();
    copy->m_RetryButton = m_RetryButton;
    return copy;
  }
};

class UiResultWin final : public UiResult {
 protected:
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override { return CloneAs<UiResultWin>(); }
};

class UiResultLose final : public UiResult {
 protected:
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override { return CloneAs<UiResultLose>(); }
};

}  // namespace game
