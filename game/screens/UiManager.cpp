/*
 * Turns the setup list into hidden, registered screens. The class names are registered first,
 * because CreateUiObject looks up each setup's name in that module. The type it finds goes to the
 * UI system together with the clone's screen component.
 */
#include "game/screens/UiManager.h"

#include "engine/Clone.h"
#include "engine/Log.h"
#include "engine/types/TypeRegistry.h"
#include "presentation/ui/UiSystem.h"
#include "game/screens/UiBattle.h"
#include "game/screens/UiHeader.h"
#include "game/screens/UiHome.h"
#include "game/screens/UiResult.h"

namespace game {

engine::TypeModule& UiManager::RegisterScreenTypes() {
  auto& module = engine::TypeRegistry::LoadModule(TYPE_MODULE_NAME);
  module.Register<UiHome>("UiHome");
  module.Register<UiBattle>("UiBattle");
  module.Register<UiResultWin>("UiResultWin");
  module.Register<UiResultLose>("UiResultLose");
  module.Register<UiHeader>("UiHeader");
  return module;
}

void UiManager::UiInitialize() {
  RegisterScreenTypes();
  for (std::size_t i = 0; i < m_UiObjectSetupList.size(); ++i) CreateUiObject(m_UiObjectSetupList[i], m_UiRootTransform);
}

engine::Type UiManager::CreateUiObject(const UiSetup& setup, const engine::Ref<engine::Entity>& parentTransform) {
  // Among the game's classes only.
  const engine::Type type = engine::TypeRegistry::LoadModule(TYPE_MODULE_NAME).Find(setup.m_ClassName);
  // An unregistered name ends only this setup: UiInitialize ignores the null type and goes on with
  // the next entry.
  if (!type) {
    engine::Log::Error("UiManager:CreateUiObject:存在しないクラス名です" + setup.m_ClassName);
    return nullptr;
  }
  // Cloned straight under the parent: the copy keeps the template's local layout there.
  const auto clone = engine::Clone(setup.m_UiObjectTemplate, parentTransform);
  // Stays hidden until the screen is activated, when GameScreen::UiActivate switches the entity
  // on.
  clone->SetSelfActive(false);
  const auto screen = clone->FindComponent<vemlo::UiObject>();
  screen->SetUiTag(0);
  vemlo::UiSystem::GetInstance()->AddUiObject(type, screen.Get());
  return type;
}

}  // namespace game
