#pragma once
// The game's one scene, built by code: the main camera, the play field (floor, walls, spawn box,
// drop zone, the boxes' place), the UI root, every manager with its scene content, and the templates
// they clone. Nothing runs until the world steps: the game starts on its first frame.
//
// The field lies in the plane z = 0 and the main camera looks at it along +Z from z = -10, so gravity
// points along +Z, into the field; a dragged piece is pulled up towards the camera.

#include <memory>

#include "engine/World.h"
#include "engine/camera/Camera.h"
#include "engine/physics/Collider.h"
#include "engine/ui/UiRoot.h"
#include "game/battle/BattleManager.h"

namespace game::showcase {

class DemoScene {
 public:
  // The engine layers of the scene.
  static constexpr int UI_LAYER = 5;
  static constexpr int FIELD_OBJECT_LAYER = 8;
  static constexpr int TAPPED_OBJECT_LAYER = 9;
  static constexpr int UI_ICON_MODEL_LAYER = 10;

  static constexpr float CAMERA_DISTANCE = 10.0f;
  static constexpr float CAMERA_SIZE = 8.0f;  // half the view's height, in world units
  static constexpr float GRAVITY = 9.81f;
  static constexpr float MOVE_SPEED = 10.0f;
  static constexpr float MOVE_TRACE_RATE = 12.0f;

  // Builds the scene into `world` (a fresh one) and returns what the driver and its tools look at.
  static DemoScene Build(engine::World& world);

  engine::Ref<engine::Entity> gameManager;
  engine::Ref<engine::Camera> mainCamera;
  engine::Ref<engine::UiRoot> uiRoot;
  engine::Ref<engine::BoxVolume> dropZone;
  engine::Ref<BattleManager> battle;
};

}  // namespace game::showcase
