#pragma once
// Builds the game's screens at start-up: clones each screen template of the setup list, hidden,
// under the UI root, and registers it with the UI system under the type its setup names.

#include <string>
#include <vector>

#include "engine/camera/Camera.h"
#include "engine/types/Type.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/UiRect.h"
#include "foundation/singletons/Singleton.h"

namespace game {

// One screen to build: the class it is registered as, and its template.
struct UiSetup {
  std::string m_ClassName;
  // The root entity of the screen template, which carries the screen's component.
  engine::Ref<engine::Entity> m_UiObjectTemplate;
};

class UiManager : public vemlo::Singleton<UiManager> {
 public:
  // Builds every screen of the setup list, in order, under the UI root.
  void UiInitialize();
  // Clones the template hidden under `parentTransform` (keeping its local layout) and registers its
  // screen under the class the setup names; returns that type. An unknown class name is logged and
  // builds nothing (null type); a template without a screen component is a null-reference error.
  engine::Type CreateUiObject(const UiSetup& setup, const engine::Ref<engine::Entity>& parentTransform);
  [[nodiscard]] engine::Ref<engine::UiRect> GetUiRootRect() const noexcept { return m_UiRootRect; }

  // The game's screen classes, registered in the game's own type module by the names setup lists
  // use; registering again changes nothing. Returns that module.
  static engine::TypeModule& RegisterScreenTypes();
  static constexpr const char* TYPE_MODULE_NAME = "Game";

  // Scene content.
  engine::Ref<engine::Entity> m_UiRootTransform;
  engine::Ref<engine::UiRect> m_UiRootRect;
  engine::Ref<engine::Camera> m_UiCamera;
  std::vector<UiSetup> m_UiObjectSetupList;
};

}  // namespace game
