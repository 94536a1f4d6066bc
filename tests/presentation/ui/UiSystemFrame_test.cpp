// The UI system inside the engine's frame: a driver steps it from its per-frame callbacks, screens
// wire their buttons when first activated, and a touch on a button switches screens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/Screen.h"
#include "engine/input/Input.h"
#include "engine/ui/UiButton.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiRoot.h"
#include "presentation/ui/UiSystemTestSupport.h"

namespace vemlo {
namespace {

using engine::Ref;
using engine::Vector2;

// Steps the UI system the way a game's driver does.
class Driver : public engine::Component {
 protected:
  void OnFrame() override { UiSystem::GetInstance()->UiUpdate(); }
  void OnLateFrame() override { UiSystem::GetInstance()->UiLateUpdate(); }
};

// A screen with one button that asks for a transition to `next` (wired at its first activation).
class ButtonScreen : public UiObject {
 public:
  Ref<engine::UiButton> button;
  UiSystem::TypeListPtr next;
  UiSystem::TypeListPtr hide;
  int clicks = 0;

  void UiInitialize() override {
    UiObject::UiInitialize();
    button->Clicked().Add([this] {
      ++clicks;
      UiSystem::GetInstance()->ExecuteTransition(next, hide);
    });
  }
  void UiActivate() override {
    UiObject::UiActivate();
    GetEntity().SetSelfActive(true);
  }
  void UiDeactivate() override {
    UiObject::UiDeactivate();
    GetEntity().SetSelfActive(false);
  }
};
class TitleScreen : public ButtonScreen {};
class PlayScreen : public ButtonScreen {};

class UiSystemFrameTest : public ::testing::Test {
 protected:
  UiSystemFrameTest() {
    UiSystem::ResetForTests();
    world.Service<engine::Screen>().SetResolution(1080, 1920);
    const auto manager = world.CreateEntity("GameManager");
    manager->Add<UiSystem>()->UiInitialize();
    manager->Add<Driver>();
    root = world.CreateEntity("UiRoot");
    root->Add<engine::UiRoot>();
    title = MakeScreen<TitleScreen>("Title", {0, -300});
    play = MakeScreen<PlayScreen>("Play", {0, 300});
    title->next = UiSystem::Types<PlayScreen>();
    title->hide = UiSystem::Types<TitleScreen>();
    play->next = UiSystem::Types<TitleScreen>();
    play->hide = UiSystem::Types<PlayScreen>();
  }
  ~UiSystemFrameTest() override { UiSystem::ResetForTests(); }

  // A hidden full-screen screen with a button at `centre` (from the middle of the screen).
  template <class S>
  std::shared_ptr<S> MakeScreen(const std::string& name, const Vector2& centre) {
    const auto entity = world.CreateEntity(name, root);
    engine::UiRect& rect = engine::UiRect::Require(*entity.Get());
    rect.SetAnchors({0, 0}, {1, 1});
    rect.SetSize({0, 0});
    const auto button_entity = world.CreateEntity(name + "Button", entity);
    button_entity->Add<engine::UiImage>()->Rect().SetSize({300, 120});
    engine::UiRect::Of(*button_entity.Get())->SetOffsetFromAnchor(centre);
    auto screen = entity->Add<S>().Get();
    screen->button = button_entity->Add<engine::UiButton>();
    entity->SetSelfActive(false);
    UiSystem::GetInstance()->AddUiObject(engine::Type::Of<S>(), screen);
    return screen;
  }

  void Frame() { world.Step(1.0f / 60.0f); }
  void Tap(const Vector2& from_centre) {
    auto& input = world.Service<engine::Input>();
    input.BeginTouch(0, Vector2{540, 960} + from_centre);
    Frame();
    input.EndTouch(0);
    Frame();
  }

  std::shared_ptr<engine::CapturingLogSink> log = engine::Log::Capture();
  engine::World world;
  Ref<engine::Entity> root;
  std::shared_ptr<TitleScreen> title;
  std::shared_ptr<PlayScreen> play;
};

TEST_F(UiSystemFrameTest, TouchingAScreensButtonSwitchesScreensInTheSameFrame) {
  UiSystem::GetInstance()->ExecuteTransition(UiSystem::Types<TitleScreen>(), nullptr);
  Frame();
  ASSERT_TRUE(title->IsActive());
  EXPECT_TRUE(title->GetEntity().SelfActive());

  Tap({0, 300});  // where the play screen's button would be: hidden, so nothing
  EXPECT_EQ(play->clicks, 0);
  EXPECT_TRUE(title->IsActive());

  // The click runs in the frame's UI event pass, before the driver's update, which then runs the
  // whole transition.
  auto& input = world.Service<engine::Input>();
  input.BeginTouch(0, {540, 960 - 300});
  Frame();
  input.EndTouch(0);
  Frame();
  EXPECT_EQ(title->clicks, 1);
  EXPECT_TRUE(play->IsActive());
  EXPECT_FALSE(title->IsActive());
  EXPECT_FALSE(title->GetEntity().SelfActive());

  Tap({0, 300});
  EXPECT_EQ(play->clicks, 1);
  EXPECT_TRUE(title->IsActive());
  EXPECT_EQ(title->clicks, 1) << "wired once: the title was initialised only at its first activation";
  Tap({0, -300});
  EXPECT_EQ(title->clicks, 2);
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
}

}  // namespace
}  // namespace vemlo
