/*
 * Builds in code the objects that the scene clones or shows: the UI screens, the rating popup, the
 * piece, the gift box and its models. A function here makes a template, hangs child entities and
 * components under it, and writes references to them into the fields of the game's own component,
 * which is how that component reaches its parts. The animation graphs, the rating pictures and
 * their scales come from DemoContent. RatingPopup has to run before Screens, because the battle
 * screen stores a reference to the popup. SceneCheck reads the same fields, so a part added here
 * may need a check there.
 */
#include "showcase/scene/DemoTemplates.h"

#include <string>

#include "engine/animation/AnimationController.h"
#include "engine/physics/Collider.h"
#include "engine/render/Material.h"
#include "engine/render/ShapeRenderer.h"
#include "engine/ui/Font.h"
#include "engine/ui/UiDropdown.h"
#include "engine/ui/UiGroup.h"
#include "engine/ui/UiInputField.h"
#include "engine/ui/UiToggle.h"
#include "game/giftbox/MatchEffect.h"
#include "game/screens/UiBattle.h"
#include "game/screens/UiHeader.h"
#include "game/screens/UiHome.h"
#include "game/screens/UiResult.h"
#include "showcase/scene/CountCaption.h"
#include "showcase/scene/DemoContent.h"
#include "showcase/scene/UiBuilder.h"

namespace game::showcase {
namespace {

using engine::Color;
using engine::Entity;
using engine::Ref;
using engine::Vector2;
using engine::Vector3;

// The alpha of 0.75 lets the field show through the top bar, the combo gauge's back and the debug
// panel, which share this colour.
constexpr Color PANEL_COLOR{0.10f, 0.12f, 0.20f, 0.75f};
constexpr Color BUTTON_COLOR{0.98f, 0.55f, 0.20f, 1.0f};
constexpr Color DEBUG_COLOR{0.35f, 0.35f, 0.40f, 1.0f};
constexpr Color COMBO_BACKING_COLOR{0.08f, 0.08f, 0.14f, 0.8f};

// The order of the materials is the order of the renderer's slots, so a caller that passes {main,
// sub} gets main in slot 0. The list is taken by value and moved on into the renderer.
Ref<engine::ShapeRenderer> AddMesh(const Ref<Entity>& entity, engine::MeshShape shape, const Vector3& size,
                                  engine::ShapeRenderer::MaterialList materials) {
  const auto renderer = entity->Add<engine::ShapeRenderer>(std::move(materials));
  renderer->SetShape(shape);
  renderer->SetSize(size);
  return renderer;
}

// A screen's root: the whole design screen, hidden until the UI system shows it.
template <class Screen>
Ref<Screen> ScreenRoot(engine::World& world, const char* name) {
  // Positions below a screen root count from its centre with y upwards: x runs from -540 to 540
  // and y from -960 to 960. The component is returned instead of the entity, so that builders can
  // fill its fields at once and still reach the root through EntityRef().
  const auto root = world.CreateTemplate(name);
  engine::UiRect::Require(*root.Get()).SetSize({DemoTemplates::SCREEN_WIDTH, DemoTemplates::SCREEN_HEIGHT});
  root->SetSelfActive(false);
  return root->Add<Screen>();
}

// One row of the table in GiftBoxModels. The slots are offsets from the box's centre in its own
// plane, in world units; their depth is the same for all models and is added when the slot
// entities are made.
struct ModelDef {
  const char* name;
  float width;
  std::vector<Vector2> slots;
  bool wide;
};

// The stage text and the start button are stored in the screen's fields; the title is not, so the
// screen holds no reference through which to change it.
Ref<UiHome> HomeScreen(engine::World& world, const UiBuilder& ui) {
  const auto screen = ScreenRoot<UiHome>(world, "UiHome");
  const auto root = screen->EntityRef();
  ui.Text(root, "Title", {0, 520}, {1000, 200}, "GIFT BOX", 120, {1.0f, 0.9f, 0.4f, 1.0f});
  screen->m_StageText = ui.Text(root, "StageText", {0, 150}, {800, 140}, "level 1", 90);
  screen->m_StartButton = ui.Button(root, "StartButton", {0, -300}, {520, 170}, BUTTON_COLOR, "START");
  return screen;
}

Ref<UiBattle> BattleScreen(engine::World& world, const UiBuilder& ui, const Ref<UiRating>& ratingTemplate) {
  const auto screen = ScreenRoot<UiBattle>(world, "UiBattle");
  const auto root = screen->EntityRef();
  // Centred at 880 and 160 high, the bar covers y from 800 to 960, flush with the top edge. Hit
  // testing is off so that the picture itself takes no taps.
  ui.Image(root, "TopBar", {0, 880}, {1080, 160}, PANEL_COLOR)->SetHitTestable(false);

  // The timer, the remaining count and the pause button share the bar without overlapping: the
  // count ends at x -280, the timer spans -170 to 170, and the button starts at 375.
  screen->m_TimerText = ui.Text(root, "TimerText", {0, 880}, {340, 130}, "01:00", 90);
  screen->m_TimerAnimator = screen->m_TimerText->GetEntity().Add<engine::AnimationController>(DemoContent::TimerGraph());
  screen->m_ReaminCountText = ui.Text(root, "RemainCountText", {-390, 890}, {220, 100}, "0", 80);
  const auto remainCaption = ui.Text(root, "RemainCaption", {-390, 830}, {220, 40}, "boxes", 32);
  // The caption component is handed the count's text, so that text has to be created first.
  remainCaption->GetEntity().Add<CountCaption>(screen->m_ReaminCountText, "box", "boxes");
  screen->m_PauseButton = ui.Button(root, "PauseButton", {440, 880}, {130, 130}, BUTTON_COLOR, "II");

  // Starts out empty. The controller sits on the text's own entity, so its clips act on the text
  // itself.
  screen->m_EndCountDownText = ui.Text(root, "EndCountDownText", {0, 250}, {400, 300}, "", 220);
  screen->m_EndCountDownAnimator =
      screen->m_EndCountDownText->GetEntity().Add<engine::AnimationController>(DemoContent::CountDownGraph());

  // The list gets one icon. The struct is filled completely before push_back, because the list
  // stores a copy and later changes to the local would not reach it.
  UiBattle::RequestBoxInfo icon;
  const auto iconImage = ui.Image(root, "RequestIcon", {0, 0}, {200, 200}, {1.0f, 1.0f, 1.0f, 0.7f});
  iconImage->SetHitTestable(false);
  icon.m_Root = iconImage->EntityRef();
  icon.m_ModelRoot = ui.Rect(icon.m_Root, "ModelRoot", {0, 12}, {150, 150});
  // Models are sized in world units, the screen in pixels. The scale of 150 makes a child one unit
  // wide cover 150 pixels, the full width of this rect.
  icon.m_ModelRoot->GetTransform().SetLocalScale({150.0f, 150.0f, 150.0f});
  // The two bytes are the UTF-8 form of the multiplication sign. The literal is split because a
  // hex escape takes as many hex digits as follow it: joined up, the 0 would become part of the
  // second escape.
  icon.m_NeedCountText = ui.Text(icon.m_Root, "NeedCountText", {55, -70}, {130, 60}, "\xC3\x97" "0", 50, Color::Black());
  screen->m_RequestBoxInfoList.push_back(icon);

  // The area is larger than the 300 by 120 popup, which leaves 170 pixels to its left and right
  // and 90 above and below when the popup is centred.
  const auto ratingRoot = ui.Rect(root, "RatingRoot", {0, 100}, {640, 300});
  screen->m_UiRatingRoot = ratingRoot->FindComponent<engine::UiRect>();
  screen->m_UiRatingTemplate = ratingTemplate;

  // The longest combo text the game can reach, "COMBO × 19" (19 boxes at most), is 10 characters
  // of 40 pixels: 400 wide, 960 at the combo's largest (twice the size, and 1.2 at the top of its
  // pop), inside the 1080 of the screen.
  const auto comboRoot = ui.Rect(root, "ComboRoot", {0, 520}, {440, 120});
  screen->m_ComboRoot = comboRoot;
  // The yellow text sits on a dark backing, or it all but vanishes over a yellow piece; the pop
  // scales both, so the text never grows past its backing.
  const auto comboPop = ui.Rect(comboRoot, "ComboPop", {0, 0}, {440, 120});
  ui.Image(comboPop, "ComboBacking", {0, 0}, {440, 120}, COMBO_BACKING_COLOR)->SetHitTestable(false);
  screen->m_ComboText = ui.Text(comboPop, "ComboText", {0, 0}, {440, 120}, "", 80, {1.0f, 0.85f, 0.2f, 1.0f});
  // The controller belongs to the inner ComboPop, not to ComboRoot. The pop's scale and any scale
  // set on the root are thus held by separate transforms and multiply instead of overwriting each
  // other.
  screen->m_ComboTextAnimator = comboPop->Add<engine::AnimationController>(DemoContent::ComboTextGraph());

  // The number stands left of the bar: its rect ends at -190 + 35 = -155, and the bar begins at
  // -150. On the screen the pair reaches from x -515 to -140, inside the left edge at -540.
  const auto gauge = ui.Rect(root, "ComboGauge", {-290, 720}, {300, 60});
  screen->m_ComboGaugeTextRoot = gauge;
  ui.Image(gauge, "GaugeBack", {0, 0}, {300, 40}, PANEL_COLOR)->SetHitTestable(false);
  const auto fill = ui.Image(gauge, "GaugeFill", {0, 0}, {300, 40}, {1.0f, 0.85f, 0.2f, 1.0f});
  // A filled image can show a part of itself, so the gauge's level can change without a new size
  // for the rect.
  fill->SetKind(engine::UiImageKind::Filled);
  fill->SetHitTestable(false);
  screen->m_ComboGaugeFill = fill;
  screen->m_ComboGaugeText = ui.Text(gauge, "GaugeText", {-190, 0}, {70, 60}, "0", 50);

  // Covers the whole screen, and unlike the other pictures of this screen its hit testing is left
  // as the builder sets it.
  const auto pause = ui.Image(root, "PauseRoot", {0, 0}, {1080, 1920}, {0.0f, 0.0f, 0.0f, 0.55f});
  screen->m_PauseRoot = pause->EntityRef();
  ui.Text(screen->m_PauseRoot, "PausedText", {0, 300}, {800, 200}, "PAUSE", 130);
  screen->m_HomeButton = ui.Button(screen->m_PauseRoot, "HomeButton", {250, 880}, {200, 130}, BUTTON_COLOR, "HOME");
  // The same place and size as PauseButton, so the spot that opens the panel also closes it.
  // HomeButton ends at x 350, 25 pixels short of this one.
  screen->m_PopupCloseButton = ui.Button(screen->m_PauseRoot, "CloseButton", {440, 880}, {130, 130}, BUTTON_COLOR, "GO");
  screen->m_PauseRoot->SetSelfActive(false);
  return screen;
}

// Result may be any screen class with an m_RetryButton. The win screen uses that field too, with
// the caption NEXT, so the name says nothing about what the button does there.
template <class Result>
Ref<Result> ResultScreen(engine::World& world, const UiBuilder& ui, const char* name, const char* title,
                         const char* button) {
  const auto screen = ScreenRoot<Result>(world, name);
  const auto root = screen->EntityRef();
  ui.Image(root, "Backdrop", {0, 0}, {1080, 1920}, {0.0f, 0.0f, 0.0f, 0.35f})->SetHitTestable(false);
  // The pale title sits on the combo text's dark backing, as wide as the title and a margin: the
  // backdrop alone leaves it all but lost over a light piece.
  constexpr int kTitleSize = 110;
  // The 80 extra pixels give a margin of 40 on either side: a title measured at 700 gets a backing
  // of 780. The text below has to use the same kTitleSize, or the measured width no longer fits
  // it.
  const float backing = engine::Font::BuiltIn(engine::Font::kBuiltInName)->LineWidth(title, kTitleSize) + 80.0f;
  ui.Image(root, "TitleBacking", {0, 400}, {backing, 200}, COMBO_BACKING_COLOR)->SetHitTestable(false);
  ui.Text(root, "Title", {0, 400}, {1000, 200}, title, kTitleSize, {1.0f, 0.9f, 0.4f, 1.0f});
  screen->m_RetryButton = ui.Button(root, "RetryButton", {0, -300}, {520, 170}, BUTTON_COLOR, button);
  return screen;
}

// The controls form a grid inside the 900 by 700 panel: columns at x -300, 0 and 300, rows at y
// 250, 100 and -50. With 250 by 100 for a button this leaves gaps of 50 both ways. Positions are
// relative to the panel, whose centre is at y 300 of the screen.
Ref<UiHeader> HeaderScreen(engine::World& world, const UiBuilder& ui) {
  const auto screen = ScreenRoot<UiHeader>(world, "UiHeader");
  const auto root = screen->EntityRef();
  screen->m_DebugButton = ui.Button(root, "DebugButton", {-470, 900}, {110, 90}, DEBUG_COLOR, "DBG");
  // SceneCheck reports the header when its debug button has no UiGroup.
  screen->m_DebugButton->GetEntity().Add<engine::UiGroup>();

  const auto panel = ui.Image(root, "DebugRoot", {0, 300}, {900, 700}, PANEL_COLOR);
  const auto debugRoot = panel->EntityRef();
  screen->m_DebugRoot = debugRoot;
  screen->m_DebugVisibleButton = ui.Button(debugRoot, "DebugVisibleButton", {-300, 250}, {250, 100}, DEBUG_COLOR, "HIDE");
  screen->m_ChangeBgButton = ui.Button(debugRoot, "ChangeBgButton", {0, 250}, {250, 100}, DEBUG_COLOR, "FLOOR");

  const auto toggleImage = ui.Image(debugRoot, "ObjectPastelToggle", {300, 250}, {100, 100}, DEBUG_COLOR);
  const auto check = ui.Image(toggleImage->EntityRef(), "Check", {0, 0}, {60, 60}, Color::White());
  const auto toggle = toggleImage->GetEntity().Add<engine::UiToggle>();
  toggle->SetTintedGraphic(toggleImage);
  toggle->SetCheckMark(check);
  screen->m_ObjectPastelToggle = toggle;

  screen->m_GiftBoxGenerateButton = ui.Button(debugRoot, "GiftBoxGenerateButton", {-300, 100}, {250, 100}, DEBUG_COLOR, "BOX");
  // Both dropdowns are built alike. The caption starts out empty and is registered as the chosen
  // label, so the dropdown has a text to show its choice in.
  const auto makeDropdown = [&](const char* name, const Vector2& centre) {
    const auto image = ui.Image(debugRoot, name, centre, {250, 100}, DEBUG_COLOR);
    const auto caption = ui.Text(image->EntityRef(), "Caption", {0, 0}, {240, 100}, "", 36);
    const auto dropdown = image->GetEntity().Add<engine::UiDropdown>();
    dropdown->SetTintedGraphic(image);
    dropdown->SetChosenLabel(caption);
    return dropdown;
  };
  screen->m_GiftBoxTemplateDropdown = makeDropdown("GiftBoxTemplateDropdown", {0, 100});
  screen->m_GiftBoxColorDropdown = makeDropdown("GiftBoxColorDropdown", {300, 100});
  screen->m_GiftBoxTopButton = ui.Button(debugRoot, "GiftBoxTopButton", {-300, -50}, {250, 100}, DEBUG_COLOR, "LID");

  const auto fieldImage = ui.Image(debugRoot, "StageInputField", {0, -50}, {250, 100}, Color::White());
  const auto fieldText = ui.Text(fieldImage->EntityRef(), "Text", {0, 0}, {240, 100}, "", 44, Color::Black());
  const auto field = fieldImage->GetEntity().Add<engine::UiInputField>();
  field->SetTintedGraphic(fieldImage);
  field->SetTextComponent(fieldText);
  screen->m_StageInputField = field;
  screen->m_CreateDummyObjButton = ui.Button(debugRoot, "CreateDummyObjButton", {300, -50}, {250, 100}, DEBUG_COLOR, "DUMMY");
  return screen;
}

}  // namespace

// The mesh size is a diameter, 2 * 0.35 = 0.7, while the collider takes the radius. Both derive
// from PIECE_RADIUS, so the drawn piece and the colliding one stay the same size.
Ref<Entity> DemoTemplates::PieceModel(engine::World& world) {
  const auto model = world.CreateTemplate("PieceModel");
  AddMesh(model, engine::MeshShape::Sphere, Vector3::One() * (2.0f * PIECE_RADIUS),
          {engine::Material::Create("Piece_Default")});
  model->Add<engine::SphereVolume>()->SetRadius(PIECE_RADIUS);
  return model;
}

Ref<GiftBoxBase> DemoTemplates::GiftBox(engine::World& world) {
  const auto root = world.CreateTemplate("GiftBox");
  const auto box = root->Add<GiftBoxBase>();
  root->Add<engine::AnimationController>(DemoContent::GiftBoxGraph());
  const auto effect = world.CreateEntity("MatchEffect", root);
  // The camera looks along +Z, so 0.1 puts the disc behind the box. At 3.4 across it shows round
  // the widest lid, which is 3.1 wide, by 0.15 on either side.
  effect->GetTransform().SetLocalPosition({0.0f, 0.0f, 0.1f});
  AddMesh(effect, engine::MeshShape::Sphere, {3.4f, 3.4f, 0.05f},
          {engine::Material::Create("MatchEffect", {1.0f, 0.92f, 0.45f, 0.45f})});
  effect->Add<engine::AnimationController>(DemoContent::MatchEffectGraph());
  effect->Add<MatchEffect>();
  // Has to start inactive: the effect waits here until the box's clear clip calls for it.
  effect->SetSelfActive(false);
  box->m_MatchEffect = effect;
  return box;
}

std::vector<Ref<GiftBoxModel>> DemoTemplates::GiftBoxModels(engine::World& world) {
  const ModelDef defs[] = {
      {"Pair", 2.2f, {{-0.5f, 0.0f}, {0.5f, 0.0f}}, false},
      {"Trio", 2.4f, {{-0.75f, 0.0f}, {0.0f, 0.0f}, {0.75f, 0.0f}}, false},
      {"Quad", 2.2f, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}}, false},
      {"Wide", 3.0f, {{-1.1f, 0.0f}, {-0.55f, 0.0f}, {0.0f, 0.0f}, {0.55f, 0.0f}, {1.1f, 0.0f}}, true},
  };
  // Placeholders that a box's colour replaces by their marks.
  const auto main = engine::Material::Create("GiftBox_BoxMaterial_Main");
  const auto sub = engine::Material::Create("GiftBoxRibbon_BoxMaterial_Sub");
  const auto lidMain = engine::Material::Create("GiftBoxLid_BoxMaterial_Main");
  const auto lidSub = engine::Material::Create("GiftBoxLidRibbon_BoxMaterial_Sub");

  std::vector<Ref<GiftBoxModel>> models;
  for (const auto& def : defs) {
    const auto root = world.CreateTemplate(std::string("GiftBoxModel") + def.name);
    // Half the box's depth of 0.6, so its back lies in the root's parent plane and its front 0.6
    // nearer the camera.
    root->GetTransform().SetLocalPosition({0.0f, 0.0f, -0.3f});
    const auto model = root->Add<GiftBoxModel>();
    AddMesh(root, engine::MeshShape::Box, {def.width, 2.2f, 0.6f}, {main, sub});
    model->m_Animator = root->Add<engine::AnimationController>(DemoContent::GiftBoxModelGraph());
    model->m_IsWide = def.wide;
    for (std::size_t i = 0; i < def.slots.size(); ++i) {
      const auto slot = world.CreateEntity("Slot" + std::to_string(i), root);
      // The box's front face is at local z -0.3, so the slots float 0.05 in front of it.
      slot->GetTransform().SetLocalPosition({def.slots[i].x, def.slots[i].y, -0.35f});
      model->m_SettingPosList.push_back(slot);
    }
    const auto top = world.CreateEntity("Top", root);
    // The lid is 0.1 thick, so its inner face is at -0.75. A full-size piece centred on a slot
    // reaches -0.35 - 0.35 = -0.7 and clears it by 0.05.
    top->GetTransform().SetLocalPosition({0.0f, 0.0f, -0.8f});
    // The lid is 0.1 larger than the box in both directions and so overhangs it by 0.05 on each
    // side.
    AddMesh(top, engine::MeshShape::Box, {def.width + 0.1f, 2.3f, 0.1f}, {lidMain, lidSub});
    model->m_Top = top;
    models.push_back(model);
  }
  return models;
}

Ref<UiRating> DemoTemplates::RatingPopup(engine::World& world) {
  const auto root = world.CreateTemplate("UiRating");
  engine::UiRect::Require(*root.Get()).SetSize({300, 120});
  const auto rating = root->Add<UiRating>();
  root->Add<engine::AnimationController>(DemoContent::RatingPopupGraph());
  const UiBuilder ui(world);
  const auto image = ui.Image(root, "Image", {0, 0}, {240, 80}, Color::White());
  image->SetHitTestable(false);
  rating->m_ImagePicture = image;
  // The two lists run in parallel by rating and must have the same length; SceneCheck expects four
  // entries in both.
  rating->m_RatingPictureList = DemoContent::RatingPictures();
  rating->m_RatingScale = DemoContent::RatingScales();
  return rating;
}

// The string in a setup is the name UiManager's type registry is asked for, and must match the
// class of the component on the template. The braces evaluate their entries from left to right,
// which fixes the build order.
std::vector<UiSetup> DemoTemplates::Screens(engine::World& world, const Ref<UiRating>& ratingTemplate) {
  const UiBuilder ui(world);
  return {
      {"UiHome", HomeScreen(world, ui)->EntityRef()},
      {"UiBattle", BattleScreen(world, ui, ratingTemplate)->EntityRef()},
      {"UiResultWin", ResultScreen<UiResultWin>(world, ui, "UiResultWin", "STAGE CLEAR!", "NEXT")->EntityRef()},
      {"UiResultLose", ResultScreen<UiResultLose>(world, ui, "UiResultLose", "TIME UP", "RETRY")->EntityRef()},
      {"UiHeader", HeaderScreen(world, ui)->EntityRef()},
  };
}

}  // namespace game::showcase
