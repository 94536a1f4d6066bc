#include "game/screens/UiBattle.h"

#include <cmath>
#include <cstdio>

#include "game/CloneFields.h"
#include "engine/World.h"
#include "engine/camera/Camera.h"
#include "engine/math/Scalar.h"
#include "engine/platform/RandomSource.h"
#include "engine/render/ShapeRenderer.h"
#include "engine/ui/UiRoot.h"
#include "game/Definition.h"
#include "game/NullCheck.h"
#include "game/battle/BattleManager.h"

namespace game {
namespace {

// The time scale while the pause panel is open, and otherwise: scaled time stopping is what freezes
// the countdown, the combo window, the physics steps and the animations.
constexpr float PAUSED_TIME_SCALE = 0.0f;
constexpr float RUNNING_TIME_SCALE = 1.0f;
// The timer hurries, and the last-seconds count runs, below 11 seconds, so that the count shows 10,
// 9, ..., 0, each once, as the countdown passes below each whole second.
constexpr float HURRY_BELOW_SECONDS = 11.0f;
constexpr float SECONDS_PER_MINUTE = 60.0f;
// The combo text grows by an eighth of its size with each combo (1.125 at the second clear) and
// stays at twice its size from the ninth on.
constexpr float COMBO_SCALE_FIRST = 1.0f;
constexpr float COMBO_SCALE_LAST = 2.0f;
constexpr float COMBO_SCALE_STEP = 0.125f;

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

void UiBattle::UiInitialize() {
  GameScreen::UiInitialize();
  m_PauseButton->Clicked().Add([this] { SetPaused(!m_PauseRoot->SelfActive()); });
  m_HomeButton->Clicked().Add([this] {
    BattleManager::GetInstance()->RetryGame();
    SetPaused(false);
  });
  m_PopupCloseButton->Clicked().Add([this] { SetPaused(false); });
}

void UiBattle::SetPaused(bool paused) {
  m_PauseRoot->SetSelfActive(paused);
  GetWorld().GetTime().SetTimeScale(paused ? PAUSED_TIME_SCALE : RUNNING_TIME_SCALE);
}

void UiBattle::UiActivate() {
  vemlo::UiObject::UiActivate();
  for (const auto& popup : m_UiRatingRoot->GetEntity().FindAllInDescendants<UiRating>(true))
    GetWorld().Destroy(popup->EntityRef());
  m_ComboRoot->SetSelfActive(false);
  m_EndCountDownAnimator->Play(INIT_STATE);
  GetEntity().SetSelfActive(true);
}

void UiBattle::UiDeactivate() {
  GameScreen::UiDeactivate();
  // A pause that outlives the battle screen would hold the next stage at time scale 0 with no panel
  // to lift it (a finger let go on PAUSE just as the stage was won or lost).
  SetPaused(false);
}

void UiBattle::SetViewTime(float time) {
  const float minutes = engine::math::Floor(time / SECONDS_PER_MINUTE);
  const float seconds = engine::math::Floor(std::fmod(time, SECONDS_PER_MINUTE));
  m_TimerText->SetText(TwoDigits(static_cast<int>(minutes)) + ":" + TwoDigits(static_cast<int>(seconds)));
  const bool hurry = time < HURRY_BELOW_SECONDS;
  m_TimerAnimator->SetBool(IS_HURRY, hurry);
  const int whole = static_cast<int>(time);
  if (whole != m_PreTime && hurry) {
    m_EndCountDownText->SetText(std::to_string(static_cast<int>(seconds)));
    m_EndCountDownAnimator->RaiseTrigger(DO_COUNT_DOWN);
  }
  m_PreTime = whole;
}

void UiBattle::SetComboGauge(int comboCount, float comboTimer) {
  m_ComboGaugeTextRoot->SetSelfActive(comboCount > 0);
  m_ComboGaugeText->SetText(std::to_string(comboCount));
  m_ComboGaugeFill->SetFillFraction(comboTimer / Definition::COMBO_TIME);
}

void UiBattle::SetRequestCount(int count) { m_RequestCount = count; }

void UiBattle::SetClearCount(int count) {
  m_ClearCount = count;
  m_ReaminCountText->SetText(std::to_string(m_RequestCount - count));
}

UiBattle::RequestBoxInfo& UiBattle::RequestBox(int boxIndex) {
  return m_RequestBoxInfoList.at(static_cast<std::size_t>(boxIndex));
}

void UiBattle::SetRequestPos(const engine::Vector3& worldPos, int boxIndex) {
  RequestBoxInfo& info = RequestBox(boxIndex);
  const auto root = GetEntity().FindInAncestors<engine::UiRoot>(true);
  const engine::Vector3 screen = engine::Camera::Main(GetWorld())->ScreenPointOf(worldPos);
  const auto local = root->Rect().LocalPointAt({screen.x, screen.y}, root->EventCamera());
  if (!local) return;  // the root's plane is edge-on or behind its camera: nowhere to put the icon
  info.m_Root->GetTransform().SetLocalPosition({local->x, local->y, 0.0f});
}

void UiBattle::SetRequestVisible(bool isVisible, int boxIndex) { RequestBox(boxIndex).m_Root->SetSelfActive(isVisible); }

void UiBattle::SetRequestModel(const std::shared_ptr<DataGiftBoxColor>& color, int count,
                               const engine::Ref<engine::Entity>& modelTemplate, int boxIndex) {
  RequestBoxInfo& info = RequestBox(boxIndex);
  if (info.m_Model) GetWorld().Destroy(info.m_Model);
  const auto model = engine::Clone(modelTemplate, info.m_ModelRoot);
  model->GetTransform().SetLocalPosition(engine::Vector3::Zero());
  model->SetLayer(GetWorld().Layers().IndexOf(Definition::UI_ICON_LAYER_NAME));
  info.m_Model = model;
  info.m_NeedCountText->SetText("\xC3\x97" + std::to_string(count));  // U+00D7
  model->FindComponent<engine::ShapeRenderer>()->SetMaterial(0, Deref(color).m_MainMat);
}

void UiBattle::ShowComboText(int combo) {
  if (combo <= 0) {
    m_ComboRoot->SetSelfActive(false);
    m_ComboRoot->GetTransform().SetLocalScale(engine::Vector3::Zero());
    return;
  }
  m_ComboRoot->SetSelfActive(true);
  m_ComboText->SetText("COMBO \xC3\x97 " + std::to_string(combo + 1));
  const float scale =
      engine::math::Lerp(COMBO_SCALE_FIRST, COMBO_SCALE_LAST, static_cast<float>(combo) * COMBO_SCALE_STEP);
  m_ComboRoot->GetTransform().SetLocalScale({scale, scale, scale});
  m_ComboTextAnimator->RaiseTrigger(SHOW_COMBO);
}

void UiBattle::ShowRating(E_COMBO_RATING rate) {
  engine::UiRect& area = *m_UiRatingRoot.Get();
  const engine::Vector2 p = area.OffsetFromAnchor();
  const engine::Vector2 size = area.RectSize();
  auto& random = GetWorld().Service<engine::RandomSource>();
  const float x = random.NextFloat(p.x - size.x / 2.0f, p.x + size.x / 2.0f);
  const float y = random.NextFloat(p.y - size.y / 2.0f, p.y + size.y / 2.0f);
  const auto popup = engine::Clone(m_UiRatingTemplate, area.EntityRef());
  engine::UiRect::Require(popup->GetEntity()).SetOffsetFromAnchor({x, y});
  popup->SetImage(rate);
}

void RemapField(const engine::CloneContext& context, UiBattle::RequestBoxInfo& info) {
  context.Remap(info.m_Root);
  context.Remap(info.m_ModelRoot);
  context.Remap(info.m_NeedCountText);
  context.Remap(info.m_Model);
}

std::shared_ptr<engine::Component> UiBattle::OnClone() const { return CloneFields(*this); }

void UiBattle::OnRemapReferences(const engine::CloneContext& context) { RemapFields(*this, context); }

}  // namespace game
