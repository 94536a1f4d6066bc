#include "showcase/play/ScriptedPlayer.h"

#include <limits>

#include "engine/input/Input.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/ui/UiRect.h"
#include "game/Definition.h"
#include "game/screens/UiHome.h"
#include "presentation/ui/UiSystem.h"

namespace game::showcase {
namespace {

using State = BattleManager::E_GAME_STATE;

// Frames the home screen stays up before the player starts, so that a person can see it.
constexpr int HOME_FRAMES = 30;
// Frames a released piece needs: the finger's last frame still counts as a touch, the next one lets go.
constexpr int RELEASE_FRAMES = 2;
// Pieces closer to the screen's top edge than this lie under the top bar of the battle screen.
constexpr float TOP_BAR_PIXELS = 180.0f;
// How near the finger a piece moved aside must come before it is let go.
constexpr float ASIDE_PIXELS = 20.0f;

}  // namespace

engine::Vector2 ScriptedTouches::ScreenCentreOf(const engine::Ref<engine::UiButton>& button) {
  return button->Rect().ScreenRect().Center();
}

void ScriptedTouches::Down(const engine::Vector2& screenPoint) {
  world_.Service<engine::Input>().BeginTouch(0, screenPoint);
  down_ = true;
}

void ScriptedTouches::Move(const engine::Vector2& screenPoint) { world_.Service<engine::Input>().MoveTouch(0, screenPoint); }

void ScriptedTouches::Up() {
  world_.Service<engine::Input>().EndTouch(0);
  down_ = false;
}

ScriptedPlayer::ScriptedPlayer(engine::World& world, const DemoScene& scene, Mode mode)
    : world_(world), scene_(scene), mode_(mode), touches_(world) {}

void ScriptedPlayer::Act(const std::string& what) const {
  if (OnAction) OnAction(what);
}

void ScriptedPlayer::BeforeFrame() {
  const auto battle = scene_.battle.Lock();
  if (!battle) return;
  const State state = battle->GetGameState();
  switch (step_) {
    case Step::TapUp:
      touches_.Up();
      step_ = Step::Released;
      frames_ = 0;
      return;
    case Step::Pressed:
    case Step::Dragging:
    case Step::Holding:
      if (state == State::Battle) return ContinueDrag();
      touches_.Up();  // the stage ended under the finger
      step_ = Step::Released;
      frames_ = 0;
      return;
    case Step::Released:
      if (++frames_ >= RELEASE_FRAMES) step_ = Step::Ready;
      return;
    case Step::Ready:
      break;
  }
  if (state == State::Home) {
    StartStage();
  } else if (state == State::Battle && mode_ == Mode::Autoplay) {
    StartDrag();
  }
}

void ScriptedPlayer::StartStage() {
  const auto ui = vemlo::UiSystem::GetInstance().Lock();
  const auto home = ui ? ui->GetUiObject<UiHome>() : nullptr;
  if (!home || !home->IsActive() || ui->IsTransitionRunning()) {
    frames_ = 0;
    return;
  }
  if (++frames_ < HOME_FRAMES) return;
  touches_.Down(ScriptedTouches::ScreenCentreOf(home->m_StartButton));
  step_ = Step::TapUp;
  Act("tap START");
}

engine::Vector2 ScriptedPlayer::DropZoneOnScreen() const {
  const auto point = scene_.mainCamera->ScreenPointOf(scene_.dropZone->GetTransform().Position());
  return {point.x, point.y};
}

void ScriptedPlayer::StartDrag() {
  const auto battle = scene_.battle.Get();
  const auto box = battle->GetCurGiftBoxBase().Lock();
  if (!box || !box->HasFreeSlot() || battle->GetDraggingObject()) return;

  auto& physics = world_.Service<engine::PhysicsWorld>();
  const auto& camera = *scene_.mainCamera.Get();
  const auto mask = world_.Layers().MaskOf({Definition::FIELD_OBJECT_LAYER_NAME});
  const engine::Vector3 zone = scene_.dropZone->GetTransform().Position();
  const float top = camera.ViewportPixels().MaxY() - TOP_BAR_PIXELS;
  engine::Ref<FieldObject> best;
  engine::Vector2 bestPoint;
  float bestDistance = std::numeric_limits<float>::infinity();
  engine::Ref<FieldObject> cover;  // what lies on a wanted piece when none is free
  engine::Vector2 coverPoint;
  engine::Vector3 covered;
  for (const auto& candidate : battle->GetFieldObjectList()) {
    const auto piece = candidate.Lock();
    if (!piece || !box->IsCorrectColor(piece->GetColorData())) continue;
    if (piece->GetEntity().Parent() != battle->m_ObjectRoot) continue;  // in a box, or held
    const engine::Vector3 position = piece->GetTransform().Position();
    const engine::Vector3 onScreen = camera.ScreenPointOf(position);
    const engine::Vector2 point{onScreen.x, onScreen.y};
    if (!camera.ViewportPixels().Contains(point) || point.y > top) continue;
    // The finger grabs whatever lies on top.
    const auto ray = camera.RayThroughScreenPoint(point);
    const auto hit = physics.Raycast(ray.origin, ray.direction, std::numeric_limits<float>::infinity(), mask);
    if (!hit) continue;
    const auto onTop = hit->collider->GetEntity().FindInAncestors<FieldObject>();
    if (onTop != candidate) {
      if (onTop && onTop->GetEntity().Parent() == battle->m_ObjectRoot && !cover) {
        cover = onTop;
        coverPoint = point;
        covered = position;
      }
      continue;
    }
    const float distance = (position - zone).LengthSquared();
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
      bestPoint = point;
    }
  }
  if (best) return BeginDrag(best, bestPoint, DropZoneOnScreen(), true);
  if (!cover) return;
  // Every wanted piece is covered: lift one cover aside, across the field.
  const float asideX = covered.x > 0.0f ? covered.x - 2.5f : covered.x + 2.5f;
  const auto aside = camera.ScreenPointOf({asideX, covered.y, covered.z});
  BeginDrag(cover, coverPoint, {aside.x, aside.y}, false);
}

void ScriptedPlayer::BeginDrag(const engine::Ref<FieldObject>& piece, const engine::Vector2& point,
                               const engine::Vector2& to, bool intoZone) {
  touches_.Down(point);
  from_ = point;
  to_ = to;
  into_zone_ = intoZone;
  piece_ = piece;
  step_ = Step::Pressed;
  frames_ = 0;
}

void ScriptedPlayer::ContinueDrag() {
  const auto battle = scene_.battle.Get();
  ++frames_;
  if (step_ == Step::Pressed) {
    // The grab ran in the frame the finger went down; let go of anything but the chosen piece.
    if (battle->GetDraggingObject() != piece_) {
      touches_.Up();
      step_ = Step::Released;
      frames_ = 0;
      return;
    }
    step_ = Step::Dragging;
    frames_ = 1;
  }
  if (step_ == Step::Dragging) {
    const float t = static_cast<float>(frames_) / static_cast<float>(DRAG_FRAMES);
    touches_.Move(engine::Vector2::Lerp(from_, to_, t));
    if (frames_ >= DRAG_FRAMES) {
      step_ = Step::Holding;
      frames_ = 0;
    }
    return;
  }
  // Into the zone: let go once the piece is over it. Aside: once the piece has followed the finger.
  const auto held = battle->GetDraggingObject().Lock();
  bool arrived = false;
  if (held && into_zone_) {
    arrived = battle->IsInGiftBoxCollider();
  } else if (held) {
    const auto at = scene_.mainCamera->ScreenPointOf(held->GetTransform().Position());
    arrived = (engine::Vector2{at.x, at.y} - to_).Length() < ASIDE_PIXELS;
  }
  if (arrived || !held || frames_ >= HOLD_FRAMES) {
    touches_.Up();
    step_ = Step::Released;
    frames_ = 0;
  }
}

}  // namespace game::showcase
