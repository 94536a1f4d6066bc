#include "showcase/scene/DemoScene.h"

#include <string>

#include "engine/display/Screen.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/FlatRenderer.h"
#include "engine/render/Material.h"
#include "engine/render/ShapeRenderer.h"
#include "game/Definition.h"
#include "game/managers/AnalyticsManager.h"
#include "game/managers/CameraFitter.h"
#include "game/managers/DebugManager.h"
#include "game/managers/GameManager.h"
#include "game/managers/InputManager.h"
#include "game/screens/UiManager.h"
#include "game/userdata/UserDataManager.h"
#include "showcase/scene/DemoContent.h"
#include "showcase/scene/DemoTemplates.h"

namespace game::showcase {
namespace {

using engine::Entity;
using engine::Ref;
using engine::Vector3;

Ref<Entity> Place(engine::World& world, const std::string& name, const Vector3& position,
                  const Ref<Entity>& parent = nullptr) {
  const auto entity = world.CreateEntity(name, parent);
  entity->GetTransform().SetPosition(position);
  return entity;
}

// A static box that keeps pieces in, drawn as a grey block.
void Wall(engine::World& world, const std::string& name, const Vector3& centre, const Vector3& size) {
  const auto wall = Place(world, name, centre);
  wall->Add<engine::BoxVolume>()->SetSize(size);
  const auto renderer =
      wall->Add<engine::ShapeRenderer>(engine::ShapeRenderer::MaterialList{engine::Material::Create("Wall", {0.55f, 0.45f, 0.38f, 1.0f})});
  renderer->SetSize(size);
}

// The win's confetti: flecks in five colours over the upper field, in front of the walls and the
// pieces and below the battle screen's top bar, where the result screen leaves them in view.
Ref<Entity> Confetti(engine::World& world) {
  const auto confetti = Place(world, "Confetti", {0.0f, 5.2f, -12.5f});
  const engine::Color colors[] = {{1.0f, 0.8f, 0.25f, 1.0f}, {0.95f, 0.3f, 0.45f, 1.0f}, {0.3f, 0.75f, 1.0f, 1.0f},
                                  {0.45f, 0.9f, 0.4f, 1.0f}, {0.8f, 0.5f, 1.0f, 1.0f}};
  constexpr int FLECKS = 24;
  for (int i = 0; i < FLECKS; ++i) {
    // Spread over a band 8 units wide and 2.4 high by fixed steps, so every frame is the same.
    const float x = -3.9f + 7.8f * static_cast<float>((i * 7) % FLECKS) / static_cast<float>(FLECKS - 1);
    const float y = -1.2f + 2.4f * static_cast<float>((i * 5) % 8) / 7.0f;
    const auto fleck = Place(world, "Fleck" + std::to_string(i), Vector3::Zero(), confetti);
    fleck->GetTransform().SetLocalPosition({x, y, 0.0f});
    const bool tall = i % 2 == 0;
    fleck->Add<engine::ShapeRenderer>(engine::ShapeRenderer::MaterialList{engine::Material::Create(
                                          "Confetti", colors[static_cast<std::size_t>(i) % std::size(colors)])})
        ->SetSize(tall ? Vector3{0.18f, 0.34f, 0.02f} : Vector3{0.34f, 0.18f, 0.02f});
  }
  confetti->SetSelfActive(false);
  return confetti;
}

}  // namespace

DemoScene DemoScene::Build(engine::World& world) {
  DemoScene scene;
  auto& layers = world.Layers();
  layers.SetName(UI_LAYER, "UI");
  layers.SetName(FIELD_OBJECT_LAYER, std::string(Definition::FIELD_OBJECT_LAYER_NAME));
  layers.SetName(TAPPED_OBJECT_LAYER, std::string(Definition::TAPPED_OBJECT_LAYER_NAME));
  layers.SetName(UI_ICON_MODEL_LAYER, std::string(Definition::UI_ICON_LAYER_NAME));
  world.Service<engine::PhysicsWorld>().SetGravity({0.0f, 0.0f, GRAVITY});

  // The main camera, fitted to the screen's aspect when the fitter is made.
  const auto cameraEntity = Place(world, "MainCamera", {0.0f, 0.0f, -CAMERA_DISTANCE});
  scene.mainCamera = cameraEntity->Add<engine::Camera>();
  scene.mainCamera->SetProjection(engine::CameraProjection::Orthographic);
  scene.mainCamera->SetOrthoHalfHeight(CAMERA_SIZE);
  scene.mainCamera->SetMain(true);
  cameraEntity->Add<CameraFitter>(CameraFitter::DEFAULT_BASE_WIDTH, CameraFitter::DEFAULT_BASE_HEIGHT);

  // The field: a floor under everything, walls round the play area and between it and the boxes.
  const auto floor = Place(world, "Floor", {0.0f, 0.0f, 0.0f});
  const auto floorCollider = floor->Add<engine::BoxVolume>();
  // Thick, so that no push of a crowded pile can carry a piece through it.
  floorCollider->SetSize({14.0f, 22.0f, 10.0f});
  floorCollider->SetCenter({0.0f, 0.0f, 5.0f});
  const auto floorPictures = DemoContent::FloorPictures();
  const auto floorPicture = floor->Add<engine::FlatRenderer>(floorPictures.front());
  // The sides and the top reach up to the camera, so that no piece knocked about leaves the field;
  // the wall between the field and the boxes is low, for the finger to lift pieces over it.
  // They are thick, so that a piece knocked hard into one is pushed back, not out through it.
  Wall(world, "WallLeft", {-6.0f, -0.5f, -6.0f}, {4.0f, 20.0f, 12.0f});
  Wall(world, "WallRight", {6.0f, -0.5f, -6.0f}, {4.0f, 20.0f, 12.0f});
  Wall(world, "WallTop", {0.0f, 8.5f, -6.0f}, {16.0f, 4.0f, 12.0f});
  Wall(world, "WallBottom", {0.0f, -4.0f, -0.75f}, {8.0f, 1.0f, 1.5f});
  Wall(world, "WallEdge", {0.0f, -10.0f, -6.0f}, {16.0f, 4.0f, 12.0f});
  // A ceiling behind the camera catches a piece let go while it still flew up.
  const auto ceiling = Place(world, "Ceiling", {0.0f, 0.0f, -13.5f});
  ceiling->Add<engine::BoxVolume>()->SetSize({16.0f, 24.0f, 3.0f});
  const auto objectRoot = Place(world, "Field", Vector3::Zero());
  const auto generatePos = Place(world, "GeneratePos", {0.0f, 1.5f, -2.5f});
  const auto giftBoxRoot = Place(world, "GiftBoxRoot", {0.0f, -6.0f, 0.0f});
  const auto dropZone = Place(world, "DropZone", {0.0f, -6.0f, -5.0f});
  scene.dropZone = dropZone->Add<engine::BoxVolume>();
  scene.dropZone->SetSize({3.2f, 3.2f, 12.0f});
  scene.dropZone->SetSensor(true);
  const auto requestAnchor = Place(world, "RequestAnchor", {2.7f, -6.0f, 0.0f});
  const auto confetti = Confetti(world);

  // The UI root over the screen, in the screen's pixels.
  const auto uiRootEntity = world.CreateEntity("UiRoot");
  uiRootEntity->SetLayer(UI_LAYER);
  scene.uiRoot = uiRootEntity->Add<engine::UiRoot>();

  // The managers, and the driver that starts them on its first frame.
  const auto managers = world.CreateEntity("Managers");
  managers->Add<AnalyticsManager>();
  const auto debug = managers->Add<DebugManager>();
  managers->Add<UserDataManager>();
  managers->Add<InputManager>();
  const auto ui = managers->Add<UiManager>();
  scene.battle = managers->Add<BattleManager>();
  scene.gameManager = world.CreateEntity("GameManager");
  scene.gameManager->Add<GameManager>();

  const auto colors = DemoContent::VividColors();
  debug->m_DataGiftBoxColorListVivid = colors;
  debug->m_DataGiftBoxColorListPastel = DemoContent::PastelColors();

  ui->m_UiRootTransform = uiRootEntity;
  ui->m_UiRootRect = uiRootEntity->FindComponent<engine::UiRect>();
  ui->m_UiObjectSetupList = DemoTemplates::Screens(world, DemoTemplates::RatingPopup(world));

  BattleManager& battle = *scene.battle.Get();
  battle.m_DataGiftBoxColorList = colors;
  battle.m_ConfettiEffect = confetti;
  battle.m_ObjectTemplate = DemoTemplates::PieceModel(world);
  battle.m_ObjectRoot = objectRoot;
  battle.m_GeneratePos = generatePos;
  battle.m_ObjectGeneratePosSize = {7.0f, 9.0f, 2.0f};
  battle.m_MoveSpeed = MOVE_SPEED;
  battle.m_MoveTraceRate = MOVE_TRACE_RATE;
  battle.m_GiftBoxCollider = scene.dropZone;
  battle.m_GiftBoxRoot = giftBoxRoot;
  battle.m_GiftBoxBaseTemplate = DemoTemplates::GiftBox(world);
  battle.m_GiftBoxModelTemplateList = DemoTemplates::GiftBoxModels(world);
  battle.m_RequestUiPos = {requestAnchor};
  battle.m_BgPictureList = floorPictures;
  battle.m_FloorPicture = floorPicture;
  return scene;
}

}  // namespace game::showcase
