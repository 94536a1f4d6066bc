#pragma once
// A tab bar for a debug menu, built in code on its own entity (which must lie under a UI root): a
// strip 100 units high along the top of its parent that scrolls sideways, holding one button per
// menu. Setup builds the strip; AddMenu, RemoveMenu and SetVisible manage the buttons by name.

#include <map>
#include <string>

#include "engine/Component.h"
#include "engine/Delegate.h"

namespace vemlo {

class DebugMenuTabs final : public engine::Component {
 public:
  using SubmitHandler = engine::Delegate<void()>;

  // Builds the strip, its "Viewport" and its "Content" (the entity that holds the buttons). Once:
  // a second call is an invalid operation and changes nothing.
  void Setup();
  // Adds a button "Button" showing `menuName` that calls `onSubmit` when clicked, unless a live tab
  // of that name exists (one destroyed from outside is forgotten). Before Setup: an invalid operation.
  void AddMenu(const std::string& menuName, SubmitHandler onSubmit);
  // Destroys the tab's entity (at the end of the frame) and forgets it; a name without a tab does nothing.
  void RemoveMenu(const std::string& menuName);
  // Sets the active flag of the tab of that name; a name without a tab does nothing.
  void SetVisible(const std::string& menuName, bool isVisible);

  // The entity that holds the tab buttons; none before Setup.
  [[nodiscard]] const engine::Ref<engine::Entity>& MenuRoot() const noexcept { return m_MenuRoot; }
  // The button entity of a tab, or none.
  [[nodiscard]] engine::Ref<engine::Entity> FindTab(const std::string& menuName) const;
  // The tabs whose buttons are alive.
  [[nodiscard]] std::size_t TabCount() const;

 private:
  void ForgetDeadTabs();

  bool m_IsSetUp = false;
  engine::Ref<engine::Entity> m_MenuRoot;
  std::map<std::string, engine::Ref<engine::Entity>> m_Tabs;
};

}  // namespace vemlo
