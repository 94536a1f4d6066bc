/*
 * Builds a sideways-scrolling strip of buttons and keeps a map from menu name to button entity.
 * Setup nests a viewport in the bar and a content entity in the viewport; AddMenu hangs its
 * buttons under that content, so Setup has to come first. The layout on the content places the
 * buttons, so no positions are worked out here. A button can be destroyed from outside, so
 * AddMenu, RemoveMenu and SetVisible drop dead entries first, while the const lookups leave them
 * in the map.
 */
#include "debug/menu/DebugMenuTabs.h"

#include <algorithm>

#include "debug/menu/DebugMenuLook.h"
#include "debug/menu/DebugMenuUtility.h"
#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/ui/UiButton.h"
#include "engine/ui/UiLayout.h"
#include "engine/ui/UiMask.h"
#include "engine/ui/UiScrollView.h"

namespace vemlo {

using engine::Color;
using internal::Lay;

void DebugMenuTabs::Setup() {
  // A second strip would stack a second image and scroll view on this entity, with the old tabs
  // left under the old content.
  if (m_IsSetUp)
    throw engine::InvalidOperationError("DebugMenuTabs on " + GetEntity().Path() +
                                        ": the tab bar is already built; Setup runs once.");
  engine::Entity& bar = GetEntity();
  engine::World& world = GetWorld();
  constexpr int kSize = DebugMenuUtility::SLICED_TEXTURE_SIZE;

  internal::AddSlicedImage(bar, DebugMenuUtility::GenerateRectTexture(kSize), Color{1.0f, 1.0f, 1.0f, 0.25f});
  const auto scroll = bar.Add<engine::UiScrollView>();
  scroll->SetMovement(engine::ScrollMovement::Bounded);
  scroll->SetGlideDamping(0.0001f);
  scroll->SetWheelStep(50.0f);
  // The anchors span the parent's top edge, so the width of 0 adds nothing to the full width, and
  // 100 is the height.
  Lay(bar, {{0.5f, 1.0f}, {0, 1}, {1, 1}, {0, 0}, {0, 100}});

  const auto viewport = world.CreateEntity("Viewport", EntityRef());
  viewport->Add<engine::UiImage>();
  viewport->Add<engine::UiMask>()->SetShowsGraphic(false);
  Lay(*viewport.Get(), internal::kFillParent);

  const auto content = world.CreateEntity("Content", viewport);
  content->Add<engine::UiImage>();
  content->Add<engine::UiMask>()->SetShowsGraphic(false);
  Lay(*content.Get(), {{0.0f, 0.5f}, {0, 0}, {0, 1}, {0, 0}, {0, 0}});
  const auto layout = content->Add<engine::UiLinearLayout>(engine::LayoutAxis::Horizontal);
  layout->SetSpacing(10.0f);
  // Buttons keep their own widths; they take the strip's height.
  layout->SetSizesChildren(false, true);
  layout->SetStretchesChildren(false, true);
  // The content starts with no width and grows with its buttons: three of 300 with two gaps of 10
  // make 920. The height stays that of the viewport.
  content->Add<engine::UiSizeFitter>()->SetFit(engine::FitMode::Preferred, engine::FitMode::Keep);

  scroll->SetViewport(RefTo(engine::UiRect::Of(*viewport.Get())));
  scroll->SetContent(RefTo(engine::UiRect::Of(*content.Get())));
  m_MenuRoot = content;
  m_IsSetUp = true;
}

void DebugMenuTabs::ForgetDeadTabs() {
  std::erase_if(m_Tabs, [](const auto& tab) { return !tab.second; });
}

void DebugMenuTabs::AddMenu(const std::string& menuName, SubmitHandler onSubmit) {
  if (!m_MenuRoot)
    throw engine::InvalidOperationError("DebugMenuTabs on " + GetEntity().Path() + ": Setup must come before AddMenu (\"" +
                                        menuName + "\").");
  ForgetDeadTabs();  // a tab destroyed from outside frees its name
  // The existing tab keeps its first handler; the new onSubmit is dropped.
  if (m_Tabs.contains(menuName)) return;
  engine::World& world = GetWorld();
  const auto button = world.CreateEntity("Button", m_MenuRoot);
  const auto image =
      internal::AddSlicedImage(*button.Get(), DebugMenuUtility::GenerateConvexRectTexture(DebugMenuUtility::SLICED_TEXTURE_SIZE));
  const auto control = button->Add<engine::UiButton>();
  control->SetTintedGraphic(image);
  if (onSubmit) control->Clicked().Add(std::move(onSubmit));
  // The height can be 0 because the content's layout sets it to the strip's.
  engine::UiRect::Require(*button.Get()).SetSize({300, 0});

  const auto text = world.CreateEntity("Text", button);
  internal::AddLabel(*text.Get(), menuName, Color::Black());
  m_Tabs.emplace(menuName, button);
}

void DebugMenuTabs::RemoveMenu(const std::string& menuName) {
  ForgetDeadTabs();
  const auto it = m_Tabs.find(menuName);
  if (it == m_Tabs.end()) return;
  if (it->second) GetWorld().Destroy(it->second);
  // The entity lives on until the end of the frame, but the entry goes now, so the name can be
  // added again at once.
  m_Tabs.erase(it);
}

void DebugMenuTabs::SetVisible(const std::string& menuName, bool isVisible) {
  ForgetDeadTabs();
  const auto it = m_Tabs.find(menuName);
  // A hidden tab stays in the map: TabCount still counts it and AddMenu still finds its name
  // taken.
  if (it != m_Tabs.end() && it->second) it->second->SetSelfActive(isVisible);
}

// The reference may be to a button that has since been destroyed, so test it before use even when
// the name was added.
engine::Ref<engine::Entity> DebugMenuTabs::FindTab(const std::string& menuName) const {
  const auto it = m_Tabs.find(menuName);
  return it == m_Tabs.end() ? engine::Ref<engine::Entity>() : it->second;
}

std::size_t DebugMenuTabs::TabCount() const {
  return static_cast<std::size_t>(std::count_if(m_Tabs.begin(), m_Tabs.end(), [](const auto& tab) { return bool(tab.second); }));
}

}  // namespace vemlo
