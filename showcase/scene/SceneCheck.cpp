/*
 * Checks the links of a built scene and returns a text for each one found missing, so that a field
 * left unset shows up by name and not as a failure during play. One Checker gathers the texts
 * while the managers, then the screens, then the battle setup are walked. The walk does not stop
 * at a problem: where a missing object would have to be dereferenced, its own checks are skipped,
 * and its absence is reported once by an earlier check. The managers come from their static
 * GetInstance, while the game manager, the camera and the layers are looked up in the given world.
 */
#include "showcase/scene/SceneCheck.h"

#include <string_view>

#include "engine/animation/AnimationController.h"
#include "engine/camera/Camera.h"
#include "engine/physics/Collider.h"
#include "engine/render/ShapeRenderer.h"
#include "engine/types/Type.h"
#include "engine/ui/UiGroup.h"
#include "engine/ui/UiRoot.h"
#include "game/Definition.h"
#include "game/battle/BattleManager.h"
#include "game/managers/AnalyticsManager.h"
#include "game/managers/DebugManager.h"
#include "game/managers/GameManager.h"
#include "game/managers/InputManager.h"
#include "game/screens/UiBattle.h"
#include "game/screens/UiHeader.h"
#include "game/screens/UiHome.h"
#include "game/screens/UiManager.h"
#include "game/screens/UiResult.h"
#include "game/userdata/UserDataManager.h"

namespace game::showcase {
namespace {

using engine::AnimationController;
using engine::Ref;

// The methods return nothing, so a failed check does not stop its caller. Code that goes on to use
// the object has to test it again itself.
class Checker {
 public:
  std::vector<std::string> problems;

  // The text names the thing that was expected. It is copied into the list, so callers may pass a
  // temporary string.
  void Require(bool present, std::string_view what) {
    if (!present) problems.emplace_back(what);
  }
  template <class T>
  void Present(const Ref<T>& reference, std::string_view what) {
    Require(static_cast<bool>(reference), what);
  }
  // Without an animator the problem is just its name; with one whose graph is missing or lacks the
  // parameter, the text also quotes the parameter. FindParameter gives an index, so 0 is a hit and
  // a negative value a miss.
  void Parameter(const Ref<AnimationController>& animator, std::string_view name, std::string_view what) {
    if (!animator) return Require(false, what);
    const auto& graph = animator->Graph();
    Require(graph && graph->FindParameter(name) >= 0, std::string(what) + " has no parameter \"" + std::string(name) + "\"");
  }
  // As Parameter, but for states, which code can address by name.
  void State(const Ref<AnimationController>& animator, std::string_view name, std::string_view what) {
    if (!animator) return Require(false, what);
    const auto& graph = animator->Graph();
    Require(graph && graph->FindState(name) >= 0, std::string(what) + " has no state \"" + std::string(name) + "\"");
  }
  // A missing entity, a missing renderer and a renderer without slots all give the same text. The
  // slot matters because colouring works by replacing materials, and with none there is nothing to
  // replace.
  void Renderer(const Ref<engine::Entity>& entity, std::string_view what) {
    const auto renderer = entity ? entity->FindComponent<engine::ShapeRenderer>() : nullptr;
    Require(renderer && renderer->MaterialCount() > 0, std::string(what) + ": a mesh renderer with a material slot");
  }
};

void CheckManagers(Checker& check, engine::World& world) {
  check.Present(AnalyticsManager::GetInstance(), "the analytics manager");
  check.Present(DebugManager::GetInstance(), "the debug manager");
  check.Present(UserDataManager::GetInstance(), "the user data manager");
  check.Present(InputManager::GetInstance(), "the input manager");
  check.Present(UiManager::GetInstance(), "the UI manager");
  check.Present(BattleManager::GetInstance(), "the battle manager");
  // The managers above are asked for their instance; this one is searched for in the world, where
  // the scene gives it an entity of its own.
  check.Present(world.FindInScene<GameManager>(true), "the game manager");
  check.Present(engine::Camera::Main(world), "the main camera");
  // Layers are looked up by name, so it does not matter which numbers the scene gave them.
  for (const auto name : {Definition::FIELD_OBJECT_LAYER_NAME, Definition::TAPPED_OBJECT_LAYER_NAME,
                          Definition::UI_ICON_LAYER_NAME})
    check.Require(world.Layers().IndexOf(name) >= 0, "the layer \"" + std::string(name) + "\"");
}

// The parameter and state names come from UiBattle's own constants. A name changed there but not
// in DemoContent's graphs is therefore caught here.
void CheckBattleScreen(Checker& check, const UiBattle& s) {
  check.Present(s.m_TimerText, "the battle screen's timer text");
  check.Parameter(s.m_TimerAnimator, UiBattle::IS_HURRY, "the battle screen's timer animator");
  check.Present(s.m_EndCountDownText, "the battle screen's last-seconds text");
  check.Parameter(s.m_EndCountDownAnimator, UiBattle::DO_COUNT_DOWN, "the battle screen's last-seconds animator");
  // The same animator must have both the parameter and the state. If it is missing altogether, its
  // name appears twice in the list.
  check.State(s.m_EndCountDownAnimator, UiBattle::INIT_STATE, "the battle screen's last-seconds animator");
  check.Present(s.m_ReaminCountText, "the battle screen's remaining-boxes text");
  check.Present(s.m_PauseButton, "the battle screen's pause button");
  check.Present(s.m_HomeButton, "the pause panel's home button");
  check.Present(s.m_PopupCloseButton, "the pause panel's close button");
  check.Present(s.m_PauseRoot, "the pause panel");
  // An empty list is reported here, since the loop below would pass over it in silence.
  check.Require(!s.m_RequestBoxInfoList.empty(), "the battle screen's request icon");
  for (const auto& icon : s.m_RequestBoxInfoList) {
    check.Present(icon.m_Root, "the request icon");
    check.Present(icon.m_ModelRoot, "the request icon's model root");
    check.Present(icon.m_NeedCountText, "the request icon's count text");
  }
  check.Present(s.m_UiRatingRoot, "the battle screen's rating area");
  check.Present(s.m_UiRatingTemplate, "the rating popup template");
  // A missing template has been reported by the line above, so its parts are then left out.
  if (const auto rating = s.m_UiRatingTemplate.Lock()) {
    check.Present(rating->m_ImagePicture, "the rating popup's image");
    // One picture and one scale per rating, GOOD to AWESOME. The lengths are compared, not the
    // entries.
    check.Require(rating->m_RatingPictureList.size() == 4 && rating->m_RatingScale.size() == 4,
                  "the rating popup's four pictures and scales");
    check.Present(rating->FindComponent<AnimationController>(), "the rating popup's animator");
  }
  check.Present(s.m_ComboText, "the battle screen's combo text");
  check.Present(s.m_ComboGaugeText, "the combo gauge's text");
  check.Present(s.m_ComboGaugeFill, "the combo gauge's fill");
  check.Present(s.m_ComboGaugeTextRoot, "the combo gauge");
  check.Present(s.m_ComboRoot, "the combo text's root");
  check.Parameter(s.m_ComboTextAnimator, UiBattle::SHOW_COMBO, "the combo text's animator");
}

void CheckHeader(Checker& check, const UiHeader& s) {
  check.Present(s.m_DebugButton, "the header's debug button");
  // The button is tested again because Present only records its absence, and FindComponent needs
  // an object to be called on.
  if (s.m_DebugButton) check.Present(s.m_DebugButton->FindComponent<engine::UiGroup>(), "the debug button's UI group");
  check.Present(s.m_DebugRoot, "the header's debug panel");
  check.Present(s.m_DebugVisibleButton, "the header's hide button");
  check.Present(s.m_ChangeBgButton, "the header's floor button");
  check.Present(s.m_ObjectPastelToggle, "the header's pastel toggle");
  check.Present(s.m_GiftBoxGenerateButton, "the header's box button");
  check.Present(s.m_GiftBoxTemplateDropdown, "the header's box model dropdown");
  check.Present(s.m_GiftBoxColorDropdown, "the header's colour dropdown");
  check.Present(s.m_GiftBoxTopButton, "the header's lid button");
  check.Present(s.m_StageInputField, "the header's stage field");
  check.Present(s.m_CreateDummyObjButton, "the header's dummy button");
}

// Looks at the setup list twice over: first each setup by itself, then whether the five expected
// names all occurred. Without a UI manager it returns at once, as CheckManagers has already
// reported that.
void CheckScreens(Checker& check) {
  const auto manager = UiManager::GetInstance().Lock();
  if (!manager) return;
  check.Present(manager->m_UiRootTransform, "the UI root");
  if (manager->m_UiRootTransform)
    check.Present(manager->m_UiRootTransform->FindComponent<engine::UiRoot>(), "the UI root's root component");
  const auto& types = UiManager::RegisterScreenTypes();
  bool seen[5] = {};
  // These names must match those given by DemoTemplates::Screens. The index of a name is also its
  // index in seen.
  constexpr std::string_view NAMES[5] = {"UiHome", "UiBattle", "UiResultWin", "UiResultLose", "UiHeader"};
  for (const auto& setup : manager->m_UiObjectSetupList) {
    const std::string what = "the screen template \"" + setup.m_ClassName + "\"";
    check.Require(static_cast<bool>(types.Find(setup.m_ClassName)), what + ": a known screen class");
    const auto root = setup.m_UiObjectTemplate.Lock();
    // The screen is found through its base class, so the same line serves all the screen types.
    const auto screen = root ? root->FindComponent<vemlo::UiObject>().Lock() : nullptr;
    check.Require(screen != nullptr, what + ": a screen component");
    // A name counts as seen even if its template is broken. Such a setup gives a problem about its
    // component, but not a second one about a missing setup.
    for (int i = 0; i < 5; ++i)
      if (setup.m_ClassName == NAMES[i]) seen[i] = true;
    // The branch follows the component's real type, not m_ClassName. With no screen the pointer is
    // null, each dynamic_cast gives null, and no branch runs. Both result screens go through the
    // UiResult branch, where the prefix in the text tells win from lose.
    if (const auto* home = dynamic_cast<const UiHome*>(screen.get())) {
      check.Present(home->m_StartButton, "the home screen's start button");
      check.Present(home->m_StageText, "the home screen's stage text");
    } else if (const auto* result = dynamic_cast<const UiResult*>(screen.get())) {
      check.Present(result->m_RetryButton, what + ": its retry button");
    } else if (const auto* battle = dynamic_cast<const UiBattle*>(screen.get())) {
      CheckBattleScreen(check, *battle);
    } else if (const auto* header = dynamic_cast<const UiHeader*>(screen.get())) {
      CheckHeader(check, *header);
    }
  }
  // If the header were left out of the list, this would add "a setup for the screen UiHeader".
  for (int i = 0; i < 5; ++i) check.Require(seen[i], "a setup for the screen " + std::string(NAMES[i]));
}

void CheckBattle(Checker& check) {
  const auto battle = BattleManager::GetInstance().Lock();
  if (!battle) return;
  const auto& colors = battle->m_DataGiftBoxColorList;
  check.Require(colors && !colors->m_GiftBoxColorList.empty(), "the gift-box colour list");
  // Faulty colours are not told apart: two of them add the same text twice.
  if (colors)
    for (const auto& color : colors->m_GiftBoxColorList)
      check.Require(color && color->m_MainMat && color->m_SubMat, "a colour with its main and sub materials");
  check.Present(battle->m_ConfettiEffect, "the confetti effect");
  check.Renderer(battle->m_ObjectTemplate, "the piece model template");
  if (battle->m_ObjectTemplate)
    check.Present(battle->m_ObjectTemplate->FindInDescendants<engine::Collider>(true), "the piece model's collider");
  check.Present(battle->m_ObjectRoot, "the field's root");
  check.Present(battle->m_GeneratePos, "the spawn box's centre");
  check.Present(battle->m_GiftBoxCollider, "the drop zone");
  check.Present(battle->m_GiftBoxRoot, "the boxes' root");
  check.Present(battle->m_GiftBoxBaseTemplate, "the gift box template");
  // The animator is looked for on the box's own entity, where DemoTemplates::GiftBox puts it. Both
  // triggers must be in its graph, for the slide-in and for the clear.
  if (const auto box = battle->m_GiftBoxBaseTemplate.Lock()) {
    check.Present(box->m_MatchEffect, "the gift box's match effect");
    const auto animator = box->FindComponent<AnimationController>();
    check.Parameter(animator, GiftBoxBase::PRESENT_BOX_STANBY_TRIGGER, "the gift box's animator");
    check.Parameter(animator, GiftBoxBase::PRESENT_BOX_CLEAR_TRIGGER, "the gift box's animator");
  }
  check.Require(!battle->m_GiftBoxModelTemplateList.empty(), "the gift box models");
  for (const auto& model : battle->m_GiftBoxModelTemplateList) {
    const auto m = model.Lock();
    check.Require(m != nullptr, "a gift box model template");
    // A null entry is reported and skipped, and the models after it are still checked.
    if (!m) continue;
    // The entity's name goes into the texts, so a fault in Trio can be told from one in Quad.
    const std::string what = "the gift box model \"" + m->GetEntity().Name() + "\"";
    check.Require(!m->m_SettingPosList.empty(), what + ": its slots");
    check.Renderer(m->EntityRef(), what);
    check.Renderer(m->m_Top, what + "'s lid");
    check.State(m->m_Animator, GiftBoxModel::BOUND_STATE_NAME, what + "'s animator");
  }
  // The test for an empty list has to come first, because front() on an empty vector is undefined.
  // Only the first anchor is looked at; the scene supplies one.
  check.Require(!battle->m_RequestUiPos.empty() && static_cast<bool>(battle->m_RequestUiPos.front()),
                "the request icon's world anchor");
  check.Require(!battle->m_BgPictureList.empty(), "the floor pictures");
  check.Present(battle->m_FloorPicture, "the floor's picture renderer");
}

}  // namespace

// The texts come out in the order of the three calls, and an empty result means that all these
// checks passed. The list is a member of the local Checker, so it would be copied on return
// without the explicit move.
std::vector<std::string> SceneCheck::Problems(engine::World& world) {
  Checker check;
  CheckManagers(check, world);
  CheckScreens(check);
  CheckBattle(check);
  return std::move(check.problems);
}

}  // namespace game::showcase
