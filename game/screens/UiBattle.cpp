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

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

void UiBattle::UiInitialize() {
  GameScreen::UiInitialize();
  m_PauseButton->Clicked().Add([this] {
    m_PauseRoot->SetActive(!m_PauseRoot->SelfActive());
    GetWorld().GetTime().SetTimeScale(m_PauseRoot->SelfActive() ? 0.0f : 1.0f);
  });
  m_HomeButton->Clicked().Add([this] {
    BattleManager::GetInstance()->RetryGame();
    SetPaused(false);
  });
  m_PopupCloseButton->Clicked().Add([this] { SetPaused(false); });
}

void UiBattle::SetPaused(bool paused) {
  m_PauseRoot->SetActive(paused);
  GetWorld().GetTime().SetTimeScale(paused ? 0.0f : 1.0f);
}

void UiBattle::UiActivate() {
  vemlo::UiObject::UiActivate();
  for (const auto& popup : m_UiRatingRoot->GetEntity().FindAllInDescendants<UiRating>(true))
    GetWorld().Destroy(popup->EntityRef());
  m_ComboRoot->SetActive(false);
  m_EndCountDownAnimator->Play(INIT_STATE);
  GetEntity().SetActive(true);
}

void UiBattle::SetViewTime(float time) {
  const float minutes = engine::math::Floor(time / 60.0f);
  const float seconds = engine::math::Floor(std::fmod(time, 60.0f));
  m_TimerText->SetText(TwoDigits(static_cast<int>(minutes)) + ":" + TwoDigits(static_cast<int>(seconds)));
  const bool hurry = time < 11.0f;
  m_TimerAnimator->SetBool(IS_HURRY, hurry);
  const int whole = static_cast<int>(time);
  if (whole != m_PreTime && hurry) {
    m_EndCountDownText->SetText(std::to_string(static_cast<int>(seconds)));
    m_EndCountDownAnimator->RaiseTrigger(DO_COUNT_DOWN);
  }
  m_PreTime = whole;
}

void UiBattle::SetComboGauge(int comboCount, float comboTimer) {
  m_ComboGaugeTextRoot->SetActive(comboCount > 0);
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

void UiBattle::SetRequestVisible(bool isVisible, int boxIndex) { RequestBox(boxIndex).m_Root->SetActive(isVisible); }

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
    m_ComboRoot->SetActive(false);
    m_ComboRoot->GetTransform().SetLocalScale(engine::Vector3::Zero());
    return;
  }
  m_ComboRoot->SetActive(true);
  m_ComboText->SetText("COMBO \xC3\x97 " + std::to_string(combo + 1));
  const float scale = engine::math::Lerp(1.0f, 2.0f, static_cast<float>(combo) * 0.125f);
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
