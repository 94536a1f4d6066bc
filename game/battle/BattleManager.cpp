/*
 * Runs a stage as a state machine: ChangeGameState does the work of entering a state,
 * ManagerUpdate polls the clocks and the pointer, and ManagerFixedUpdate pulls the held piece. The
 * saved stage number becomes m_GiftInfoList, and CreateGiftBox feeds a short queue from it, using
 * the queue's size plus m_ClearGiftBoxCount as its place in that list. A completed box reports
 * through its move-start event to OnGiftBoxCleared, which brings in the next box or wins the
 * stage. RetryGame has to empty the queue before another BuildStage, because left-over boxes would
 * shift that place.
 */
#include "game/battle/BattleManager.h"

#include <algorithm>
#include <limits>

#include "engine/Clone.h"
#include "engine/World.h"
#include "engine/camera/Camera.h"
#include "engine/input/Input.h"
#include "engine/math/Scalar.h"
#include "engine/math/Quaternion.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/platform/RandomSource.h"
#include "game/Definition.h"
#include "game/NullCheck.h"
#include "game/battle/LevelRules.h"
#include "game/managers/InputManager.h"
#include "game/screens/UiBattle.h"
#include "game/screens/UiHeader.h"
#include "game/screens/UiHome.h"
#include "game/screens/UiRating.h"
#include "game/screens/UiResult.h"
#include "game/userdata/UserDataManager.h"
#include "presentation/ui/UiSystem.h"

namespace game {
namespace {

using vemlo::UiSystem;

template <class T>
T& Screen() {
  // A screen that comes back null fails here with an error naming its type.
  return Deref(UiSystem::GetInstance()->GetUiObject<T>());
}

const std::shared_ptr<const UiSystem::TypeList>& EmptyList() {
  // Built on the first call and shared by later ones, so a transition that shows nothing needs no
  // new list.
  static const auto empty = std::make_shared<const UiSystem::TypeList>();
  return empty;
}

// Shows the screens of one list and hides those of the other, at the next UI update.
void ShowScreens(const UiSystem::TypeListPtr& show, const UiSystem::TypeListPtr& hide) {
  UiSystem::GetInstance()->ExecuteTransition(show, hide);
}

}  // namespace

// --- state and screens

void BattleManager::ManagerInitialize() {
  ChangeGameState(E_GAME_STATE::Home);
  ShowScreens(UiSystem::Types<UiHome, UiHeader>(), nullptr);
}

// The state is stored before its entry work runs, and no transition is refused here. Entering Win
// twice would call AddStageNum twice, so the callers do the checking.
void BattleManager::ChangeGameState(E_GAME_STATE gameState) {
  m_GameState = gameState;
  switch (gameState) {
    case E_GAME_STATE::Home:
      m_ConfettiEffect->SetSelfActive(false);
      Screen<UiHome>().SetStageText(UserDataManager::GetInstance()->m_StageNum);
      // ManagerUpdate releases pieces only in Battle, so a drag still held when the stage ended is
      // dropped here.
      m_DraggingObject = nullptr;
      break;
    case E_GAME_STATE::BattleReady:
      BuildStage();
      break;
    case E_GAME_STATE::Battle:
      ShowScreens(UiSystem::Types<UiBattle>(), UiSystem::Types<UiHome>());
      break;
    case E_GAME_STATE::Win:
      m_ConfettiEffect->SetSelfActive(true);
      // A win changes the saved stage number and a loss leaves it alone, so a retry after a loss
      // asks for the same boxes again.
      UserDataManager::GetInstance()->AddStageNum();
      ShowScreens(UiSystem::Types<UiResultWin>(), UiSystem::Types<UiBattle>());
      break;
    case E_GAME_STATE::Lose:
      ShowScreens(UiSystem::Types<UiResultLose>(), UiSystem::Types<UiBattle>());
      break;
  }
}

// The order matters: the request count sizes the info list, the info list decides the pieces and
// boxes, and the clear count must be 0 before CreateGiftBox uses it as part of an index.
void BattleManager::BuildStage() {
  const int stageNum = UserDataManager::GetInstance()->m_StageNum;
  // With the default bounds 10 and 20, stage 12 draws from Next(10, 14) and gets 10 to 13 boxes;
  // from stage 30 on the draw is Next(10, 20), so 10 to 19.
  m_RequestGiftBoxCount = LevelRules::RequestGiftBoxCount(stageNum, m_RequestGiftBoxMin, m_RequestGiftBoxMax);
  CreateGiftBoxInfoList();
  m_BattleReadyTimer = 0.0f;
  m_ClearGiftBoxCount = 0;
  m_ComboCount = 0;
  m_ComboTimer = 0.0f;
  CreateFieldObjectAll();
  // Two boxes are queued, one current and one waiting. Both calls end in GiftBoxStateUpdate, so
  // the front box receives DoStanby twice.
  CreateGiftBox();
  CreateGiftBox();
  m_CountDownTimer = Definition::PLAY_TIME;
  UiBattle& battle = Screen<UiBattle>();
  battle.SetViewTime(m_CountDownTimer);
  battle.SetRequestCount(m_RequestGiftBoxCount);
  battle.SetClearCount(m_ClearGiftBoxCount);
  battle.SetRequestPos(m_RequestUiPos.at(0)->GetTransform().Position(), 0);
}

void BattleManager::BattleReady() {
  if (m_GameState != E_GAME_STATE::Home) return;
  ChangeGameState(E_GAME_STATE::BattleReady);
  // Only the home screen goes now; the battle screen follows when the Battle state is entered,
  // m_BattleReadyDuration seconds later.
  ShowScreens(EmptyList(), UiSystem::Types<UiHome>());
}

void BattleManager::RetryGame() {
  auto& world = GetWorld();
  for (std::size_t i = 0; i < m_FieldObjectList.size(); ++i)
    if (const auto& piece = m_FieldObjectList[i]) world.Destroy(piece->EntityRef());
  m_FieldObjectList.clear();
  for (std::size_t i = 0; i < m_FieldGiftBoxBaseList.size(); ++i)
    if (const auto& box = m_FieldGiftBoxBaseList[i]) world.Destroy(box->EntityRef());
  m_FieldGiftBoxBaseList.clear();
  // After the last clear the current box is no longer in the queue, and Win skips the queue update
  // that would replace it, so it has to be destroyed separately.
  if (m_CurGiftBoxBase) world.Destroy(m_CurGiftBoxBase->EntityRef());
  for (const auto& effect : m_MatchEffectList)
    if (effect) world.Destroy(effect);
  m_MatchEffectList.clear();
  ChangeGameState(E_GAME_STATE::Home);
  ShowScreens(UiSystem::Types<UiHome>(), UiSystem::Types<UiBattle, UiResultLose, UiResultWin>());
}

void BattleManager::ManagerUpdate() {
  const float dt = GetWorld().GetTime().ScaledStep();
  if (m_GameState == E_GAME_STATE::Battle) {
    m_CountDownTimer -= dt;
    m_ComboTimer -= dt;
    if (m_CountDownTimer <= 0.0f) {
      // The state leaves Battle before any input is handled, so no piece can be grabbed or dropped
      // in the frame where time runs out.
      ChangeGameState(E_GAME_STATE::Lose);
      return;
    }
    if (m_ComboTimer <= 0.0f && m_ComboCount > 0) m_ComboCount = 0;
    UiBattle& battle = Screen<UiBattle>();
    battle.SetComboGauge(m_ComboCount, m_ComboTimer);
    battle.SetViewTime(m_CountDownTimer);
    // This is polled every frame, not only when the input changes: GrabObject does nothing while a
    // piece is held, and ReleaseObject nothing when none is. A press that starts on empty space
    // can therefore still pick up a piece it later passes over.
    if (InputManager::GetInstance()->IsTap()) {
      GrabObject();
    } else {
      ReleaseObject();
    }
  } else if (m_GameState == E_GAME_STATE::BattleReady) {
    m_BattleReadyTimer += dt;
    // The countdown starts with the next update, as the Battle branch above has already been
    // passed over.
    if (m_BattleReadyTimer >= m_BattleReadyDuration) ChangeGameState(E_GAME_STATE::Battle);
  }
  // Runs outside Battle too, so an enlarged box can still shrink back after the stage ends.
  UpdateGiftBoxFocus();
}

void BattleManager::ManagerFixedUpdate() {
  if (m_GameState == E_GAME_STATE::Battle) MoveGrabObject();
}

// --- the level

void BattleManager::CreateGiftBoxInfoList() {
  const auto& colors = Deref(m_DataGiftBoxColorList).m_GiftBoxColorList;
  // An empty colour or model list yields index 0, because Next(0, 0) returns 0, and at() below
  // then throws instead of reading past the end.
  const auto picks = LevelRules::GiftBoxPicks(UserDataManager::GetInstance()->m_StageNum, m_RequestGiftBoxCount,
                                              static_cast<int>(colors.size()),
                                              static_cast<int>(m_GiftBoxModelTemplateList.size()));
  m_GiftInfoList.clear();
  for (const auto& pick : picks) {
    m_GiftInfoList.emplace_back(colors.at(static_cast<std::size_t>(pick.colorIndex)),
                                m_GiftBoxModelTemplateList.at(static_cast<std::size_t>(pick.modelIndex)));
  }
}

// Each requested box gets one piece of its colour per setting position, so the requests can be
// met; the extra pieces come on top, 15 to 29 of them with the default bounds.
void BattleManager::CreateFieldObjectAll() {
  for (std::size_t i = 0; i < m_GiftInfoList.size(); ++i) {
    const GiftInfo& info = m_GiftInfoList[i];
    const auto slots = info.m_ModelTemplate->m_SettingPosList.size();
    for (std::size_t k = 0; k < slots; ++k) CreateFieldObject(info.m_ColorData);
  }
  const auto& colors = Deref(m_DataGiftBoxColorList).m_GiftBoxColorList;
  const auto extra = LevelRules::DummyColorIndices(UserDataManager::GetInstance()->m_StageNum,
                                                   m_DummyFieldObjectCountMin, m_DummyFieldObjectCountMax,
                                                   static_cast<int>(colors.size()));
  for (const int colorIndex : extra) CreateFieldObject(colors.at(static_cast<std::size_t>(colorIndex)));
}

void BattleManager::CreateFieldObject(const std::shared_ptr<DataGiftBoxColor>& color) {
  auto& world = GetWorld();
  auto& random = world.Service<engine::RandomSource>();
  const engine::Vector3 centre = m_GeneratePos->GetTransform().Position();
  // The size is a full extent around the centre: a width of 4 spreads the pieces from 2 left of it
  // to 2 right of it.
  const engine::Vector3 half = m_ObjectGeneratePosSize / 2.0f;
  // Drawn in this order: the angle, then x, y and z.
  const float angle = random.NextFloat(-180.0f, 180.0f);
  const float x = random.NextFloat(centre.x - half.x, centre.x + half.x);
  const float y = random.NextFloat(centre.y - half.y, centre.y + half.y);
  const float z = random.NextFloat(centre.z - half.z, centre.z + half.z);

  const auto entity = world.CreateEntity("FieldObject");
  entity->GetTransform().SetPose({x, y, z}, engine::Quaternion::FromEulerDegrees(0.0f, 0.0f, angle));
  entity->SetParent(m_ObjectRoot, true);
  const auto piece = entity->Add<FieldObject>();
  piece->InitialzieObj(m_ObjectTemplate, color);
  m_FieldObjectList.push_back(piece);
}

void BattleManager::CreateGiftBox() {
  const std::size_t n = m_FieldGiftBoxBaseList.size();
  // Boxes already cleared and boxes still queued have both used up entries. With 1 queued and 3
  // cleared, entries 0 to 3 are taken and the next is 4.
  const std::size_t next = n + static_cast<std::size_t>(m_ClearGiftBoxCount);
  if (next < m_GiftInfoList.size()) {
    const GiftInfo& info = m_GiftInfoList[next];
    const auto box = engine::Clone(m_GiftBoxBaseTemplate, m_GiftBoxRoot);
    m_FieldGiftBoxBaseList.push_back(box);
    box->GetTransform().SetLocalPosition(GIFT_BOX_WAIT_POSITION);
    box->InitializeGiftBox(info.m_ModelTemplate, info.m_ColorData);
    // This event is left without effect; the clear is counted from the move-start event below.
    box->m_OnComplete = [] {};
    const auto self = engine::RefTo(this);
    box->m_OnMoveStartFunc = [self, box] { self->OnGiftBoxCleared(box); };
    // Recorded now, because RetryGame cannot reach the effect through the box once the box is
    // destroyed.
    if (box->m_MatchEffect) m_MatchEffectList.push_back(box->m_MatchEffect);
  }
  GiftBoxStateUpdate();
}

void BattleManager::GiftBoxStateUpdate() {
  // Destroyed boxes go first, so that front() below is a live one.
  std::erase_if(m_FieldGiftBoxBaseList, [](const engine::Ref<GiftBoxBase>& box) { return !box; });
  Screen<UiBattle>().SetRequestVisible(!m_FieldGiftBoxBaseList.empty(), 0);
  // With an empty queue m_CurGiftBoxBase keeps its previous value.
  if (m_FieldGiftBoxBaseList.empty()) return;
  m_CurGiftBoxBase = m_FieldGiftBoxBaseList.front();
  m_CurGiftBoxBase->DoStanby();
  SetRequestUi(m_CurGiftBoxBase, 0);
}

void BattleManager::SetRequestUi(const engine::Ref<GiftBoxBase>& boxBase, int requestIndex) {
  Screen<UiBattle>().SetRequestModel(boxBase->GetColorData(), boxBase->GetMaxCount(), m_ObjectTemplate, requestIndex);
}

void BattleManager::OnGiftBoxCleared(const engine::Ref<GiftBoxBase>& boxBase) {
  // A clear that lands once the stage is over (the countdown ran out while the box played its clear
  // animation) neither counts nor wins, and a box is counted once, however often its event fires.
  if (m_GameState != E_GAME_STATE::Battle) return;
  const auto it = std::find(m_FieldGiftBoxBaseList.begin(), m_FieldGiftBoxBaseList.end(), boxBase);
  if (it == m_FieldGiftBoxBaseList.end()) return;
  // Removing the box and raising the count together keep their sum unchanged, so CreateGiftBox
  // continues with the first unused entry.
  m_FieldGiftBoxBaseList.erase(it);
  ++m_ClearGiftBoxCount;
  UiBattle& battle = Screen<UiBattle>();
  battle.SetClearCount(m_ClearGiftBoxCount);
  battle.ShowComboText(m_ComboCount);
  const int lastRating = static_cast<int>(E_COMBO_RATING::AWESOME);
  // The count is read before it is raised, so the first clear of a combo rates as 0; counts beyond
  // AWESOME stay at AWESOME.
  battle.ShowRating(static_cast<E_COMBO_RATING>(std::clamp(m_ComboCount, 0, lastRating)));
  ++m_ComboCount;
  m_ComboTimer = Definition::COMBO_TIME;
  if (m_ClearGiftBoxCount < m_RequestGiftBoxCount) {
    CreateGiftBox();
  } else {
    ChangeGameState(E_GAME_STATE::Win);
  }
}

// --- drag and drop

void BattleManager::GrabObject() {
  if (m_DraggingObject) return;
  auto& world = GetWorld();
  const auto pointer = world.Service<engine::Input>().CursorPosition();
  const auto ray = engine::Camera::Main(world)->RayThroughScreenPoint(pointer);
  const auto mask = world.Layers().MaskOf({Definition::FIELD_OBJECT_LAYER_NAME});
  const auto hit = world.Service<engine::PhysicsWorld>().Raycast(ray.origin, ray.direction,
                                                                 std::numeric_limits<float>::infinity(), mask);
  if (!hit) return;
  // The collider that was hit may sit on a child of the piece, so the search goes up the
  // hierarchy.
  const auto piece = hit->collider->GetEntity().FindInAncestors<FieldObject>();
  piece->SetState(E_FIELD_OBJ_STATE::Grab);
  m_DraggingObject = piece;
  // Pieces in a box share the layer the ray hits, so the grabbed one may have to be taken out of
  // the box again.
  m_CurGiftBoxBase->RemoveGiftObj(piece);
}

void BattleManager::ReleaseObject() {
  if (!m_DraggingObject) return;
  const auto piece = m_DraggingObject.Get();
  const auto box = m_CurGiftBoxBase.Lock();
  // A full box (one playing its clear animation) takes no more: the piece would have no slot.
  if (box && IsInGiftBoxCollider() && box->IsCorrectColor(piece->GetColorData()) && box->HasFreeSlot()) {
    box->AddGiftObj(piece);
    piece->GetEntity().SetParent(box->GetToSettingTransform(), true);
    piece->SetState(E_FIELD_OBJ_STATE::InBox);
    // Checked last, so that the box is judged with this piece already added.
    box->CheckComplete();
  } else {
    piece->GetEntity().SetParent(m_ObjectRoot, true);
    piece->SetState(E_FIELD_OBJ_STATE::InField);
  }
  // Cleared only at the end, because IsInGiftBoxCollider reads it for the test above.
  m_DraggingObject = nullptr;
}

void BattleManager::MoveGrabObject() {
  if (!m_DraggingObject) return;
  auto& world = GetWorld();
  const auto pointer = world.Service<engine::Input>().CursorPosition();
  const auto target = engine::Camera::Main(world)->WorldPointAt({pointer.x, pointer.y, GRAB_DEPTH});
  const auto piece = m_DraggingObject.Get();
  const auto body = piece->GetRigidBody().Get();
  const engine::Vector3 offset = target - piece->GetTransform().Position();
  // The wanted velocity grows with the distance to the pointer, and the push is proportional to
  // what the body lacks of it. On one axis, offset 2, speed 10, velocity 5 and rate 4 give (20 -
  // 5) * 4 = 60. A body faster than wanted is braked.
  body->ApplyForce((offset * m_MoveSpeed - body->Velocity()) * m_MoveTraceRate, engine::ForceKind::Acceleration);
}

void BattleManager::UpdateGiftBoxFocus() {
  const auto box = m_CurGiftBoxBase.Lock();
  if (!box) return;
  // Without a held piece the test is false, so the box returns to scale 1. At the default speed of
  // 5, a frame of 0.02 seconds allows a step of 0.1.
  const float focus = IsInGiftBoxCollider() ? m_GiftBoxFocusScale : 1.0f;
  auto& transform = box->GetTransform();
  const float step = m_GiftBoxFocusSpeed * GetWorld().GetTime().ScaledStep();
  transform.SetLocalScale(engine::Vector3::StepTowards(transform.LocalScale(), {focus, focus, focus}, step));
}

bool BattleManager::IsInGiftBoxCollider() const {
  const auto piece = m_DraggingObject.Lock();
  if (!piece) return false;
  const engine::Vector3 position = piece->GetTransform().Position();
  const engine::Vector3 closest = m_GiftBoxCollider->ClosestPoint(position);
  // Relies on ClosestPoint giving back the position itself when it lies inside the zone; the small
  // tolerance absorbs rounding. The piece's position counts, not its outline.
  return (closest - position).LengthSquared() < engine::math::EPSILON_EQUAL_SQR;
}

// --- debug

void BattleManager::ChangeBgPicture() {
  // Also keeps the remainder below from dividing by zero. With three pictures the number runs 0,
  // 1, 2 and back to 0.
  if (m_BgPictureList.empty()) throw engine::InvalidOperationError("BattleManager: there are no floor pictures.");
  m_BgPictureNum = (m_BgPictureNum + 1) % static_cast<int>(m_BgPictureList.size());
  m_FloorPicture->SetImage(m_BgPictureList[static_cast<std::size_t>(m_BgPictureNum)]);
}

}  // namespace game
