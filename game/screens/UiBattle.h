#pragma once
// The battle screen: the countdown and its last seconds, the boxes still to clear, the request icon
// over the current box (the piece to bring, in the box's colour, and how many the box takes), the
// combo text and gauge, rating popups, and the pause panel, which holds the engine's time scale at 0
// while it is shown.

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/animation/AnimationController.h"
#include "engine/math/Vector3.h"
#include "engine/ui/UiButton.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiText.h"
#include "game/giftbox/DataGiftBoxColor.h"
#include "game/screens/GameScreen.h"
#include "game/screens/UiRating.h"

namespace game {

class UiBattle : public GameScreen {
 public:
  // One request icon.
  struct RequestBoxInfo {
    engine::Ref<engine::Entity> m_Root;       // the icon
    engine::Ref<engine::Entity> m_ModelRoot;  // parent of the 3D piece
    engine::Ref<engine::UiText> m_NeedCountText;
    engine::Ref<engine::Entity> m_Model;      // the current 3D piece clone, or none
  };

  // The pause, home and close buttons of the pause panel.
  void UiInitialize() override;
  // Removes rating popups left from an earlier stage, hides the combo text and resets the countdown
  // animation before the screen shows.
  void UiActivate() override;
  // Leaving the battle (for a result, or home) ends its pause: the panel closes, time runs again.
  void UiDeactivate() override;

  // The remaining seconds as mm:ss, "IsHurry" below 11 seconds, and the last-seconds count once per
  // whole second from 10 down to 0.
  void SetViewTime(float time);
  void SetComboGauge(int comboCount, float comboTimer);
  void SetRequestCount(int count);
  // The boxes still to clear: the request count less `count`.
  void SetClearCount(int count);
  // Places request icon `boxIndex` over a point of the world.
  void SetRequestPos(const engine::Vector3& worldPos, int boxIndex);
  void SetRequestVisible(bool isVisible, int boxIndex);
  // Shows a clone of the piece model in `color` and "×" with the box's slot count.
  void SetRequestModel(const std::shared_ptr<DataGiftBoxColor>& color, int count,
                       const engine::Ref<engine::Entity>& modelTemplate, int boxIndex);
  // `combo` is the combo count before the current clear: 0 hides the text, 1 shows "COMBO × 2".
  void ShowComboText(int combo);
  // A popup at a random point of the rating area.
  void ShowRating(E_COMBO_RATING rate);

  [[nodiscard]] int GetRequestCount() const noexcept { return m_RequestCount; }
  [[nodiscard]] int GetClearCount() const noexcept { return m_ClearCount; }

  // Scene content.
  engine::Ref<engine::UiText> m_TimerText;
  engine::Ref<engine::AnimationController> m_TimerAnimator;
  engine::Ref<engine::UiText> m_EndCountDownText;
  engine::Ref<engine::AnimationController> m_EndCountDownAnimator;
  engine::Ref<engine::UiText> m_ReaminCountText;
  engine::Ref<engine::UiButton> m_PauseButton;
  engine::Ref<engine::UiButton> m_HomeButton;
  engine::Ref<engine::UiButton> m_PopupCloseButton;
  engine::Ref<engine::Entity> m_PauseRoot;
  std::vector<RequestBoxInfo> m_RequestBoxInfoList;
  engine::Ref<engine::UiRect> m_UiRatingRoot;
  engine::Ref<UiRating> m_UiRatingTemplate;
  engine::Ref<engine::UiText> m_ComboText;
  engine::Ref<engine::UiText> m_ComboGaugeText;
  engine::Ref<engine::UiImage> m_ComboGaugeFill;
  engine::Ref<engine::Entity> m_ComboGaugeTextRoot;
  engine::Ref<engine::Entity> m_ComboRoot;
  engine::Ref<engine::AnimationController> m_ComboTextAnimator;

  // The scene fields a clone copies.
  auto Fields() {
    return std::tie(m_TimerText, m_TimerAnimator, m_EndCountDownText, m_EndCountDownAnimator, m_ReaminCountText,
                    m_PauseButton, m_HomeButton, m_PopupCloseButton, m_PauseRoot, m_RequestBoxInfoList, m_UiRatingRoot,
                    m_UiRatingTemplate, m_ComboText, m_ComboGaugeText, m_ComboGaugeFill, m_ComboGaugeTextRoot,
                    m_ComboRoot, m_ComboTextAnimator);
  }

  static constexpr const char* IS_HURRY = "IsHurry";
  static constexpr const char* DO_COUNT_DOWN = "DoCountDown";
  static constexpr const char* SHOW_COMBO = "ShowCombo";
  static constexpr const char* INIT_STATE = "Init";

 protected:
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override;
  void OnRemapReferences(const engine::CloneContext& context) override;

 private:
  void SetPaused(bool paused);
  [[nodiscard]] RequestBoxInfo& RequestBox(int boxIndex);

  int m_RequestCount = 0;
  int m_ClearCount = 0;
  int m_PreTime = 0;
};

// A clone points a request icon's references into the copy.
void RemapField(const engine::CloneContext& context, UiBattle::RequestBoxInfo& info);

}  // namespace game
