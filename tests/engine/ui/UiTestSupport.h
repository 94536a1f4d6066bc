#pragma once
// A world with a 1080 x 1920 screen and an overlay UI root, helpers that build UI elements, and a
// finger that touches the screen through the engine's input, one frame per step.

#include <gtest/gtest.h>

#include <string>

#include "engine/WorldTestSupport.h"
#include "engine/display/Screen.h"
#include "engine/input/Input.h"
#include "engine/ui/UiButton.h"
#include "engine/ui/UiEventDispatcher.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiRoot.h"

namespace engine::testing {

class UiTest : public WorldTest {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  UiTest() {
    world.Service<Screen>().SetResolution(1080, 1920);
    root_entity = world.CreateEntity("UiRoot");
    root = root_entity->Add<UiRoot>();
  }

  void Frame() { world.Step(kFrame); }

  // An element with a rectangle of `size` whose centre sits at `centre` in its parent's rectangle
  // (anchors and pivot in the middle).
  Ref<Entity> MakeRect(const std::string& name, const Ref<Entity>& parent, const Vector2& centre,
                       const Vector2& size) {
    const auto entity = world.CreateEntity(name, parent);
    UiRect& rect = UiRect::Require(*entity.Get());
    rect.SetSize(size);
    rect.SetOffsetFromAnchor(centre);
    return entity;
  }
  Ref<UiImage> MakeImage(const std::string& name, const Ref<Entity>& parent, const Vector2& centre,
                         const Vector2& size) {
    return MakeRect(name, parent, centre, size)->Add<UiImage>();
  }
  // A button with an image, counting its clicks.
  Ref<UiButton> MakeButton(const std::string& name, const Ref<Entity>& parent, const Vector2& centre,
                           const Vector2& size, int* clicks) {
    const auto image = MakeImage(name, parent, centre, size);
    const auto button = image->GetEntity().Add<UiButton>();
    button->SetTintedGraphic(image);
    if (clicks) button->Clicked().Add([clicks] { ++*clicks; });
    return button;
  }

  // Screen pixels of a point given relative to the centre of the screen (where the root's origin is).
  static Vector2 OnScreen(const Vector2& from_centre) { return Vector2{540, 960} + from_centre; }

  Input& input() { return world.Service<Input>(); }
  // Down, a frame, up, a frame.
  void Tap(const Vector2& screen_point, int finger = 0) {
    input().BeginTouch(finger, screen_point);
    Frame();
    input().EndTouch(finger);
    Frame();
  }
  // Down at `from`, one frame per step along the way to `to`, up at `to`.
  void Swipe(const Vector2& from, const Vector2& to, int steps, int finger = 0) {
    input().BeginTouch(finger, from);
    Frame();
    for (int i = 1; i <= steps; ++i) {
      input().MoveTouch(finger, Vector2::Lerp(from, to, static_cast<float>(i) / static_cast<float>(steps)));
      Frame();
    }
    input().EndTouch(finger);
    Frame();
  }

  Ref<Entity> root_entity;
  Ref<UiRoot> root;
};

}  // namespace engine::testing
