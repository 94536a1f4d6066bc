/*
 * Drives the UI event dispatcher with simulated touches and mouse input and checks which widget
 * receives what. Input is queued first and takes effect when a frame runs: the dispatcher finds
 * the graphic on top, passes the event up to a handler, and turns a press and release into either
 * a click or a drag. Tests place widgets around the root's centre and convert those points with
 * OnScreen before tapping or swiping. Results are read from click counters, from a journal of
 * event names, or from direct raycasts.
 */
#include "engine/ui/UiEventDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/camera/Camera.h"
#include "engine/ui/UiGroup.h"
#include "engine/ui/UiMask.h"
#include "engine/ui/UiPointerTrigger.h"
#include "engine/ui/UiScrollView.h"
#include "engine/ui/UiTestSupport.h"
#include "engine/ui/UiText.h"

namespace engine {
namespace {

using testing::UiTest;

class UiEventTest : public UiTest {
 protected:
  // A trigger that journals every pointer event it receives as "<name>.<kind>".
  Ref<UiPointerTrigger> JournalingTrigger(const Ref<Entity>& entity, const std::string& name,
                                          std::initializer_list<PointerEventKind> kinds) {
    const auto trigger = entity->Add<UiPointerTrigger>();
    // The lambda copies the name and kind because it runs long after this call has returned; only
    // the journal is reached through the fixture.
    for (const auto kind : kinds)
      trigger->Add(kind, [this, name, kind](PointerData&) { journal.Add(name + "." + PointerEventKindName(kind)); });
    return trigger;
  }

  // Handed to MakeButton by address, so the button counts its clicks here.
  int clicks = 0;
};

TEST_F(UiEventTest, ATouchOnAButtonClicksIt) {
  const auto button = MakeButton("Start", root_entity, {0, -300}, {400, 120}, &clicks);
  Tap(OnScreen({0, -300}));
  EXPECT_EQ(clicks, 1);
  // The button is 400 by 120 around (0, -300), so its right edge is at 200 and its top at -240.
  // The point (199, -241) lies one unit inside both, and x = 201 below lies one unit outside.
  Tap(OnScreen({199, -241}));  // just inside the upper right corner
  EXPECT_EQ(clicks, 2);
  Tap(OnScreen({201, -300}));  // just outside
  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(log->Count(LogLevel::Error), 0u);
}

TEST_F(UiEventTest, AClickNeedsTheFingerToComeUpOverTheButtonItWentDownOn) {
  MakeButton("A", root_entity, {0, 0}, {200, 200}, &clicks);
  int other = 0;
  MakeButton("B", root_entity, {0, 400}, {200, 200}, &other);
  // The longest move in the table is 500, well below 1000, so no press turns into a drag that
  // would suppress the click for another reason.
  UiEventDispatcher::Current().SetDragThreshold(1000);  // no drags: only where the finger lifts matters

  struct Case {
    const char* name;
    Vector2 down, up;
    int a, b;
  };
  const Case cases[] = {
      {"down and up on A", {0, 0}, {50, 50}, 1, 0},
      {"down on A, up outside", {0, 0}, {500, 0}, 0, 0},
      {"down on A, up on B", {0, 0}, {0, 400}, 0, 0},
      {"down outside, up on A", {500, 0}, {0, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    // Both counters start again for each row, so the expected numbers are per row and not running
    // totals.
    clicks = other = 0;
    input().BeginTouch(0, OnScreen(c.down));
    Frame();
    // Press, move and release each get a frame of their own, so the finger is seen over the new
    // place before it lifts.
    input().MoveTouch(0, OnScreen(c.up));
    Frame();
    input().EndTouch(0);
    Frame();
    EXPECT_EQ(clicks, c.a) << c.name;
    EXPECT_EQ(other, c.b) << c.name;
  }
}

TEST_F(UiEventTest, AGraphicAboveTheButtonTakesTheTouchUnlessItLetsRaycastsThrough) {
  MakeButton("Button", root_entity, {0, 0}, {300, 300}, &clicks);
  const auto cover = MakeImage("Cover", root_entity, {0, 0}, {100, 100});  // later sibling: on top

  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 0) << "the cover blocks the button under it";
  // The button reaches to 150 and the cover to 50, so x = 120 hits the button alone.
  Tap(OnScreen({120, 0}));
  EXPECT_EQ(clicks, 1) << "beside the cover the button is hit";

  cover->SetHitTestable(false);
  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 2);

  // Each way of letting the touch through is undone before the next is tried, so every further
  // click is owed to one setting.
  cover->SetHitTestable(true);
  const auto group = cover->GetEntity().Add<UiGroup>();
  group->SetBlocksHits(false);
  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 3) << "a group that lets raycasts through";

  group->SetBlocksHits(true);
  cover->SetEnabled(false);
  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 4) << "a disabled graphic is not hit";
}

TEST_F(UiEventTest, TheClickBubblesFromAChildGraphicToTheButton) {
  const auto button = MakeButton("Button", root_entity, {0, 0}, {300, 100}, &clicks);
  const auto label = world.CreateEntity("Label", button->EntityRef());
  label->Add<UiText>()->SetText("Start");
  // The label gets the button's full size, so it is the graphic hit everywhere on the button and
  // the click must travel up to the parent.
  UiRect::Require(*label.Get()).SetSize({300, 100});
  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 1);
  // Asserted because the next line dereferences the result, which is empty when nothing is hit.
  ASSERT_TRUE(UiEventDispatcher::Current().Raycast(OnScreen({0, 0})));
  EXPECT_EQ(UiEventDispatcher::Current().Raycast(OnScreen({0, 0}))->graphic->GetEntity().Name(), "Label");
}

TEST_F(UiEventTest, ButtonsThatCannotBeWorkedAreNotClicked) {
  const auto button = MakeButton("Button", root_entity, {0, 0}, {300, 300}, &clicks);
  button->SetAcceptsInput(false);
  Tap(OnScreen({0, 0}));
  button->SetAcceptsInput(true);
  // A group on the root governs the button below it, so input can be cut off from any level above.
  const auto group = root_entity->Add<UiGroup>();
  group->SetAcceptsInput(false);
  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 0);
  group->SetAcceptsInput(true);
  button->GetEntity().SetSelfActive(false);
  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 0);
  button->GetEntity().SetSelfActive(true);
  // The same tap at the same place now works, which shows that the earlier zeros came from the
  // settings and not from a missed button.
  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiEventTest, ATapWithinOneFrameAndTheMouseClickToo) {
  MakeButton("Button", root_entity, {0, 0}, {300, 300}, &clicks);
  // The touch starts and ends before a frame runs; the dispatcher must still see a whole press and
  // release and not lose the tap.
  input().BeginTouch(7, OnScreen({10, 10}));
  input().EndTouch(7);
  Frame();
  EXPECT_EQ(clicks, 1);

  // The mouse is moved before it is pressed so that the press lands on the button.
  input().MoveMouse(OnScreen({-10, 10}));
  input().PressMouse(0);
  Frame();
  input().ReleaseMouse(0);
  Frame();
  EXPECT_EQ(clicks, 2);
}

TEST_F(UiEventTest, TwoFingersOnTwoButtonsClickBoth) {
  int other = 0;
  MakeButton("A", root_entity, {-300, 0}, {200, 200}, &clicks);
  MakeButton("B", root_entity, {300, 0}, {200, 200}, &other);
  input().BeginTouch(1, OnScreen({-300, 0}));
  input().BeginTouch(2, OnScreen({300, 0}));
  Frame();
  // The finger that came second lifts first. B clicks while A is still held, so each finger must
  // keep its own press.
  input().EndTouch(2);
  Frame();
  EXPECT_EQ(other, 1);
  EXPECT_EQ(clicks, 0);
  input().EndTouch(1);
  Frame();
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiEventTest, DragStartsAtTheThresholdAndThenNoClickFollows) {
  struct Case {
    float distance;
    std::vector<std::string> events;
  };
  // The threshold itself counts as a drag: 9.9 remains a click and 10.0 begins one. With a single
  // step, DragBegin and Drag come from the same move, and Release precedes DragEnd.
  const Case cases[] = {
      {9.9f, {"pad.Press", "pad.Release", "pad.Click"}},
      {10.0f, {"pad.Press", "pad.DragBegin", "pad.Drag", "pad.Release", "pad.DragEnd"}},  // no click after a drag
  };
  const auto pad = MakeImage("Pad", root_entity, {0, 0}, {500, 500});
  JournalingTrigger(pad->EntityRef(), "pad",
                    {PointerEventKind::Press, PointerEventKind::Release, PointerEventKind::Click,
                     PointerEventKind::DragBegin, PointerEventKind::Drag, PointerEventKind::DragEnd});
  EXPECT_EQ(UiEventDispatcher::Current().DragThreshold(), 10.0f);
  for (const auto& c : cases) {
    // The pad and its trigger are shared by both rows, so the journal has to be emptied between
    // them.
    journal.Clear();
    Swipe(OnScreen({0, 0}), OnScreen({c.distance, 0}), 1);
    EXPECT_EQ(journal.lines, c.events) << c.distance;
  }
  EXPECT_THROW(UiEventDispatcher::Current().SetDragThreshold(-1), ArgumentOutOfRangeError);
}

TEST_F(UiEventTest, DragEventsCarryThePointerMovement) {
  const auto pad = MakeImage("Pad", root_entity, {0, 0}, {600, 600});
  const auto trigger = pad->GetEntity().Add<UiPointerTrigger>();
  std::vector<Vector2> deltas;
  Vector2 press_position;
  trigger->Add(PointerEventKind::Drag, [&](PointerData& data) {
    deltas.push_back(data.delta);
    press_position = data.press_position;
  });
  // The way is split into three equal steps, (90, -30) / 3 = (30, -10). The first step already
  // passes the threshold, and its full movement is reported, not just the part beyond it.
  Swipe(OnScreen({0, 0}), OnScreen({90, -30}), 3);
  EXPECT_EQ(deltas, (std::vector<Vector2>{{30, -10}, {30, -10}, {30, -10}}));
  EXPECT_EQ(press_position, OnScreen({0, 0}));
}

TEST_F(UiEventTest, DraggingAScrollViewTakesThePressAwayFromTheButtonInIt) {
  const auto view = MakeImage("View", root_entity, {0, 0}, {600, 600});
  const auto scroll = view->GetEntity().Add<UiScrollView>();
  const auto content = MakeRect("Content", view->EntityRef(), {0, 0}, {600, 1800});
  scroll->SetContent(RefTo(UiRect::Of(*content.Get())));
  scroll->SetAxes(false, true);
  scroll->SetMovement(ScrollMovement::Bounded);
  // Without inertia the content stops where the finger does, so the offsets below can be compared
  // exactly.
  scroll->SetInertia(false);
  const auto button = MakeButton("Item", content, {0, 0}, {500, 100}, &clicks);

  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 1) << "a plain tap still clicks the button";

  Swipe(OnScreen({0, 0}), OnScreen({0, 200}), 4);
  EXPECT_EQ(clicks, 1) << "a drag is not a click";
  // The drag must also release the button's pressed state, or it would stay down after the scroll
  // view took over.
  EXPECT_FALSE(button->IsPressed());
  EXPECT_EQ(UiRect::Of(*content.Get())->OffsetFromAnchor(), Vector2(0, 200));

  // Starting from 200, this swipe would lead to 2200. The content is 1200 taller than the view and
  // centred, which leaves 600 each way.
  Swipe(OnScreen({0, 0}), OnScreen({0, 2000}), 4);
  EXPECT_EQ(UiRect::Of(*content.Get())->OffsetFromAnchor(), Vector2(0, 600)) << "clamped at the end of the content";
}

TEST_F(UiEventTest, AMaskHidesWhatLiesOutsideItFromThePointer) {
  const auto window = MakeImage("Window", root_entity, {0, 0}, {200, 200});
  window->GetEntity().Add<UiMask>()->SetShowsGraphic(false);
  // The button reaches to 300 but the mask only to 100, so x = 250 is on the button yet hidden,
  // while x = 50 is visible.
  MakeButton("Wide", window->EntityRef(), {0, 0}, {600, 100}, &clicks);
  Tap(OnScreen({250, 0}));
  EXPECT_EQ(clicks, 0);
  Tap(OnScreen({50, 0}));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(window->IsDrawn()) << "the mask hides its own graphic";
}

TEST_F(UiEventTest, ButtonsOnACameraRootAreHitWhereTheCameraShowsThem) {
  const auto camera_entity = world.CreateEntity("camera");
  camera_entity->GetTransform().SetPosition({0, 0, -10});
  const auto camera = camera_entity->Add<Camera>();
  const auto world_root_entity = world.CreateEntity("WorldUi");
  const auto world_root = world_root_entity->Add<UiRoot>();
  world_root->SetMode(UiRootMode::Camera);
  world_root->SetCamera(camera);
  world_root->SetCameraDistance(30);
  int camera_clicks = 0;
  const auto on_camera = MakeButton("OnCamera", world_root_entity, {200, 300}, {200, 200}, &camera_clicks);
  const Rect shown = on_camera->Rect().ScreenRect();  // as the root's camera shows it
  // The position goes through the camera's projection, so it is compared with a small tolerance.
  // The root's distance of 30 must not shift where the button appears.
  EXPECT_NEAR(shown.Center().x, OnScreen({200, 300}).x, 0.05f);
  EXPECT_NEAR(shown.Center().y, OnScreen({200, 300}).y, 0.05f);

  Tap(shown.Center());
  EXPECT_EQ(camera_clicks, 1);

  // An overlay button over the same place is drawn above every camera root.
  MakeButton("Overlay", root_entity, {200, 300}, {100, 100}, &clicks);
  Tap(OnScreen({200, 300}));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(camera_clicks, 1);
  // The overlay button spans x from 150 to 250 and the camera one from 100 to 300, so 270 hits the
  // latter alone.
  Tap(OnScreen({270, 300}));  // beside the overlay button, still on the camera one
  EXPECT_EQ(camera_clicks, 2);

  // Hits come back topmost first, with the overlay root ahead of the camera root, matching which
  // button took the tap.
  const auto hits = UiEventDispatcher::Current().RaycastEvery(OnScreen({200, 300}));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].root, root);
  EXPECT_EQ(hits[1].root, world_root);
}

TEST_F(UiEventTest, HandlersMayDestroyTheButtonOrThrowWithoutStoppingTheFrame) {
  const auto button = MakeButton("Button", root_entity, {0, 0}, {300, 300}, &clicks);
  // Destroys the button while its own click is being delivered, so the dispatcher must not rely on
  // it afterwards.
  button->Clicked().Add([&] { world.DestroyNow(button->EntityRef()); });
  const auto thrower = MakeButton("Thrower", root_entity, {0, 500}, {300, 300}, nullptr);
  thrower->Clicked().Add([] { throw std::runtime_error("handler failed"); });

  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 1);
  // The reference turns false once its target is destroyed, and the next tap finds nothing to
  // click.
  EXPECT_FALSE(button);
  Tap(OnScreen({0, 0}));
  EXPECT_EQ(clicks, 1);

  // The exception must not escape from the frame; it ends up in the log with the event's name and
  // its own message.
  Tap(OnScreen({0, 500}));
  EXPECT_TRUE(log->Contains(LogLevel::Error, "Exception in engine::UiButton.Click: handler failed"));
}

}  // namespace
}  // namespace engine
