/*
 * Drives a touch joystick with scripted fingers and checks where the pad and the knob stand, what
 * the two axes publish and what is logged. The fixture builds each joystick while its entity is
 * inactive, then activates it; tests make touch calls, run a frame and only then read the results.
 * Axes are looked up by name in a service that all joysticks of one world share, so a test that
 * loops over cases destroys each joystick before it makes the next.
 */
#include "game/joystick/MovableJoystick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/Transform.h"
#include "engine/input/VirtualAxes.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiTestSupport.h"

namespace game {
namespace {

using engine::LogLevel;
using engine::Ref;
using engine::Vector2;
using engine::Vector3;

// A joystick whose area covers the screen under an overlay root (world units are screen pixels),
// with a pad and a knob, driven by fingers through the engine's input and the UI event dispatcher.
class MovableJoystickTest : public engine::testing::UiTest {
 protected:
  // Handles to one joystick and the two images built for it. The pad and the knob are filled in
  // even when the joystick was not given them, so a test can hand them over later.
  struct Stick {
    Ref<MovableJoystick> joystick;
    Ref<engine::UiRect> pad;
    Ref<engine::UiRect> knob;
  };

  // Configured before its first enable: the entity starts inactive. The pad and the knob are made
  // either way; `setPad` and `setKnob` say whether the joystick is given them.
  Stick MakeJoystick(const std::string& name, float radius = 100.0f, bool setPad = true, bool setKnob = true) {
    const auto area = world.CreateEntity(name, root_entity);
    area->SetSelfActive(false);
    auto& rect = engine::UiRect::Require(*area.Get());
    // Anchored to both corners of its parent with no extra size, the area stretches over the whole
    // root, so a press at any coordinate used here lands on it.
    rect.SetAnchors({0, 0}, {1, 1});
    rect.SetSize({0, 0});
    area->Add<engine::UiImage>()->SetColor(engine::Color::Clear());  // the area that takes the finger
    const auto pad = MakeImage("Pad", area, {0, 0}, {10, 10});
    // The pad is placed right under the press, so with hit testing on it could take the finger
    // from the area.
    pad->SetHitTestable(false);
    const auto knob = MakeImage("Knob", area, {0, 0}, {60, 60});
    knob->SetHitTestable(false);
    const auto joystick = area->Add<MovableJoystick>();
    if (setPad) joystick->SetContent(RefTo(&pad->Rect()));
    if (setKnob) joystick->SetStick(RefTo(&knob->Rect()));
    joystick->SetRadius(radius);
    // Activation comes last so that enabling sees the parts and the radius; tests read the pad's
    // size and the registered axes right after this returns.
    area->SetSelfActive(true);
    return {joystick, RefTo(&pad->Rect()), RefTo(&knob->Rect())};
  }

  engine::VirtualAxes& axes() { return world.Service<engine::VirtualAxes>(); }
  // A lookup by name shows what the registered axes hold, which is not always what the touched
  // joystick computed: two joysticks may ask for the same names.
  Vector2 Axes() { return {axes().Value("Horizontal"), axes().Value("Vertical")}; }
  // The pad is read in world space but the knob relative to its parent, the pad, so a centred knob
  // reads zero wherever the pad stands.
  static Vector3 PadAt(const Stick& s) { return s.pad->GetTransform().Position(); }
  static Vector3 KnobAt(const Stick& s) { return s.knob->GetTransform().LocalPosition(); }

  // One frame of fingers, and what the joystick shows after it.
  struct Step {
    const char* what;
    std::function<void()> act;
    Vector2 axes;
    Vector3 pad;
    std::optional<Vector3> knob = std::nullopt;  // its offset from the pad, when the step checks it
  };
  // Runs the steps in order, one frame each. A step starts from the fingers and the pad the step
  // before left, so steps cannot be reordered or removed on their own. The axes and the knob come
  // out of a division or a scaling and get a tolerance; the pad is put at the press point and must
  // match exactly.
  void Play(const Stick& s, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      step.act();
      Frame();
      const Vector2 published = Axes();
      EXPECT_NEAR(published.x, step.axes.x, 1e-6f) << step.what;
      EXPECT_NEAR(published.y, step.axes.y, 1e-6f) << step.what;
      if (step.knob) {
        EXPECT_TRUE(Vector3::Distance(KnobAt(s), *step.knob) < 1e-4f) << step.what << ": knob " << KnobAt(s);
      }
      EXPECT_EQ(PadAt(s), step.pad) << step.what;
    }
  }
};

// The offset from the press is divided by the radius of 100 and cut to length 1. A drag of 50
// gives 0.5; one of (-300, 400) is 500 long, so the knob stops at (-60, 80) and the axes at (-0.6,
// 0.8). The pad stays at the press point during the drag. A release zeroes the axes and centres
// the knob but leaves the pad where it is.
TEST_F(MovableJoystickTest, ScriptedFingerMovesThePadAndTheKnobAndPublishesBothAxes) {
  const Stick s = MakeJoystick("Joystick");
  EXPECT_EQ(s.pad->Size(), Vector2(200, 200)) << "the pad is as wide as two radii";
  EXPECT_EQ(s.knob->GetEntity().Parent(), s.pad->EntityRef()) << "the knob is made the pad's child";
  EXPECT_EQ(PadAt(s), Vector3::Zero()) << "enabling moves the pad to the origin";

  const Vector2 press{300, 400};
  // The second finger's move of 5 pixels is too short to begin a drag, so the axis stays at 0
  // instead of going to 5 / 100 = 0.05.
  Play(s, {
              {"press", [&] { input().BeginTouch(0, press); }, {0, 0}, {300, 400, 0}, Vector3{0, 0, 0}},
              {"50 right", [&] { input().MoveTouch(0, press + Vector2{50, 0}); }, {0.5f, 0}, {300, 400, 0}, Vector3{50, 0, 0}},
              {"300 up", [&] { input().MoveTouch(0, press + Vector2{0, 300}); }, {0, 1}, {300, 400, 0}, Vector3{0, 100, 0}},
              {"diagonal past the radius", [&] { input().MoveTouch(0, press + Vector2{-300, 400}); }, {-0.6f, 0.8f},
               {300, 400, 0}, Vector3{-60, 80, 0}},
              {"release", [&] { input().EndTouch(0); }, {0, 0}, {300, 400, 0}, Vector3{0, 0, 0}},
              {"press elsewhere", [&] { input().BeginTouch(1, {700, 1500}); }, {0, 0}, {700, 1500, 0}, Vector3{0, 0, 0}},
              {"a move within the drag threshold", [&] { input().MoveTouch(1, {705, 1500}); }, {0, 0}, {700, 1500, 0},
               Vector3{0, 0, 0}},
              {"lift", [&] { input().EndTouch(1); }, {0, 0}, {700, 1500, 0}, Vector3{0, 0, 0}},
          });
  EXPECT_EQ(log->Count(LogLevel::Warning) + log->Count(LogLevel::Error), 0u);
}

// The finger that pressed first owns the stick until it lifts. Meanwhile finger 1 can press, drag
// and lift on the same area without moving the pad, and its lift does not release the stick: the
// axis stays at 0.6. Once finger 0 is up, a new press by finger 1 takes over, and 20 pixels down
// give -0.2.
TEST_F(MovableJoystickTest, TheFingerThatPressedKeepsTheStickWhileAnotherTapsTheArea) {
  const Stick s = MakeJoystick("Joystick");
  const Vector2 press{300, 400};
  Play(s, {
      {"finger 0 presses", [&] { input().BeginTouch(0, press); }, {0, 0}, {300, 400, 0}},
      {"finger 0 drags 50 right", [&] { input().MoveTouch(0, press + Vector2{50, 0}); }, {0.5f, 0}, {300, 400, 0}},
      {"finger 1 presses elsewhere", [&] { input().BeginTouch(1, {800, 1500}); }, {0.5f, 0}, {300, 400, 0}},
      {"finger 1 drags", [&] { input().MoveTouch(1, {800, 1300}); }, {0.5f, 0}, {300, 400, 0}},
      {"finger 0 moves 10 more", [&] { input().MoveTouch(0, press + Vector2{60, 0}); }, {0.6f, 0}, {300, 400, 0}},
      {"finger 1 lifts", [&] { input().EndTouch(1); }, {0.6f, 0}, {300, 400, 0}},
      {"finger 0 still steers", [&] { input().MoveTouch(0, press + Vector2{0, -70}); }, {0, -0.7f}, {300, 400, 0}},
      {"finger 0 lifts", [&] { input().EndTouch(0); }, {0, 0}, {300, 400, 0}},
      {"finger 1 presses anew", [&] { input().BeginTouch(1, {700, 1500}); }, {0, 0}, {700, 1500, 0}},
      {"finger 1 drags", [&] { input().MoveTouch(1, {700, 1480}); }, {0, -0.2f}, {700, 1500, 0}},
  });

  // A finger held while the joystick is switched off owns nothing once it is back on.
  s.joystick->SetEnabled(false);
  // Finger 1 is still down and no frame runs between the two calls, so its ownership has to end
  // with the switch itself, not with a later lift.
  s.joystick->SetEnabled(true);
  input().BeginTouch(0, {200, 200});
  Frame();
  EXPECT_EQ(PadAt(s), Vector3(200, 200, 0)) << "the finger held across the switch-off no longer blocks the press";
}

// A joystick enabled without a part logs a single error and stays inert. The parts are looked at
// again on each enable, so setting them while it is off and enabling it once more is enough to
// recover.
TEST_F(MovableJoystickTest, WithoutItsPadOrKnobItSaysWhichIsMissingAndRegistersNoAxes) {
  struct Case {
    const char* what;
    bool pad;
    bool knob;
    // Pieces of text the one error must contain; with both parts missing, both names have to be in
    // the same message.
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"no pad", false, true, {"content (the pad)"}},
      {"no knob", true, false, {"stick (the knob)"}},
      {"neither", false, false, {"content (the pad)", "stick (the knob)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log->Clear();
    const Stick made = MakeJoystick(std::string("Joystick ") + c.what, 100.0f, c.pad, c.knob);
    const auto& joystick = made.joystick;
    const auto area = joystick->EntityRef();

    const auto errors = log->Texts(LogLevel::Error);
    // Fatal on a mismatch, because the loop below indexes errors[0].
    ASSERT_EQ(errors.size(), 1u);
    for (const auto& name : c.named) EXPECT_NE(errors[0].find(name), std::string::npos) << errors[0];
    EXPECT_EQ(axes().Count(), 0u);
    EXPECT_FALSE(joystick->HorizontalVirtualAxis());

    // Presses, drags and lifts are ignored, not failed one by one.
    Frame();
    const Vector3 padBefore = PadAt(made);
    input().BeginTouch(0, {500, 500});
    Frame();
    input().MoveTouch(0, {560, 500});
    Frame();
    input().EndTouch(0);
    Frame();
    EXPECT_EQ(log->Count(LogLevel::Error), 1u) << log->Texts(LogLevel::Error).back();
    EXPECT_EQ(PadAt(made), padBefore);

    // Set up properly and enabled again, it works.
    joystick->SetEnabled(false);
    // Both images were built with the joystick, whatever the case withheld, so they can be handed
    // over now.
    joystick->SetContent(made.pad);
    joystick->SetStick(made.knob);
    joystick->SetEnabled(true);
    input().BeginTouch(0, {500, 500});
    Frame();
    input().MoveTouch(0, {560, 500});
    Frame();
    EXPECT_FLOAT_EQ(axes().Value("Horizontal"), 0.6f);
    input().EndTouch(0);
    Frame();
    // Deactivating must take the axes out of the service, so that the next case starts from none
    // and its count of 0 says something about that case.
    area->SetSelfActive(false);
    EXPECT_EQ(axes().Count(), 0u);
    world.DestroyNow(area);
  }
}

// The first touch event after the loss finds the part gone, zeroes both axes and logs the error.
// The knob is the pad's child, so losing the pad loses both and the message must name both. For
// the knob alone, the expected text begins with the colon, which rules out a message that names
// the pad first.
TEST_F(MovableJoystickTest, APadOrKnobDestroyedUnderAHeldFingerZeroesTheAxesWithOneErrorNamingIt) {
  struct Case {
    const char* what;
    bool pad;  // destroy the pad (the knob, its child, goes with it), else the knob alone
    const char* named;
    bool release;  // the event that finds it gone: the release, else a drag
  };
  const Case cases[] = {
      {"the pad, then a drag", true, "content (the pad) and stick (the knob) destroyed", false},
      {"the pad, then the release", true, "content (the pad) and stick (the knob) destroyed", true},
      {"the knob, then a drag", false, ": stick (the knob) destroyed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log->Clear();
    const Stick s = MakeJoystick(std::string("Joystick ") + c.what);
    const auto area = s.joystick->EntityRef();
    const Vector2 press{300, 400};
    input().BeginTouch(0, press);
    Frame();
    input().MoveTouch(0, press + Vector2{50, 0});
    Frame();
    // The stick must be steering before the part goes, or the zero checked afterwards would prove
    // nothing.
    ASSERT_FLOAT_EQ(Axes().x, 0.5f);

    // Finger 0 is still down, and no frame runs before the next touch call, so that event is the
    // one to meet the loss.
    world.DestroyNow(c.pad ? s.pad->EntityRef() : s.knob->EntityRef());
    if (c.release) input().EndTouch(0);
    else input().MoveTouch(0, press + Vector2{80, 0});
    Frame();
    EXPECT_EQ(Axes(), Vector2::Zero()) << "a reader must not keep steering";
    auto errors = log->Texts(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("MovableJoystick on " + area->Path()), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.named), std::string::npos) << errors[0];

    // Later fingers are ignored, not failed one by one.
    if (!c.release) {
      // Only in the drag cases is finger 0 still down here; the lift below also frees it for the
      // press that ends the case.
      input().MoveTouch(0, press + Vector2{0, 90});
      Frame();
      input().EndTouch(0);
      Frame();
    }
    input().BeginTouch(1, {500, 500});
    Frame();
    input().MoveTouch(1, {560, 500});
    Frame();
    input().EndTouch(1);
    Frame();
    EXPECT_EQ(log->Count(LogLevel::Error), 1u) << log->Texts(LogLevel::Error).back();
    EXPECT_EQ(Axes(), Vector2::Zero());

    // Given a pad and a knob again and enabled again, it steers.
    s.joystick->SetEnabled(false);
    // Both parts are replaced in all cases, even where the old pad survived, and this is done
    // while the joystick is off.
    const auto pad = MakeImage("NewPad", area, {0, 0}, {10, 10});
    const auto knob = MakeImage("NewKnob", area, {0, 0}, {60, 60});
    pad->SetHitTestable(false);
    knob->SetHitTestable(false);
    s.joystick->SetContent(RefTo(&pad->Rect()));
    s.joystick->SetStick(RefTo(&knob->Rect()));
    s.joystick->SetEnabled(true);
    input().BeginTouch(0, {500, 500});
    Frame();
    input().MoveTouch(0, {500, 440});
    Frame();
    EXPECT_FLOAT_EQ(Axes().y, -0.6f);
    input().EndTouch(0);
    Frame();
    EXPECT_EQ(log->Count(LogLevel::Error), 1u);
    // The next case uses the same axis names; if they were still taken, its log would hold more
    // than the one error it expects.
    world.DestroyNow(area);
  }
}

// The reference to the first axis is kept across the switch, so the comparison can tell a newly
// made axis from the old one registered again under the same name.
TEST_F(MovableJoystickTest, EnablingAgainRegistersNewAxesAndDisablingRemovesThem) {
  const Stick s = MakeJoystick("Joystick");
  const auto first = s.joystick->HorizontalVirtualAxis();
  ASSERT_TRUE(first);
  EXPECT_EQ(axes().Find("Horizontal"), first);

  s.joystick->SetEnabled(false);
  EXPECT_FALSE(axes().IsRegistered("Horizontal"));
  EXPECT_FALSE(axes().IsRegistered("Vertical"));

  s.joystick->SetEnabled(true);
  EXPECT_NE(s.joystick->HorizontalVirtualAxis(), first) << "new axes";
  EXPECT_EQ(axes().Find("Horizontal"), s.joystick->HorizontalVirtualAxis());
  EXPECT_EQ(axes().Find("Vertical"), s.joystick->VerticalVirtualAxis());
  input().BeginTouch(0, {500, 500});
  Frame();
  input().MoveTouch(0, {500, 450});
  Frame();
  EXPECT_FLOAT_EQ(axes().Value("Vertical"), -0.5f);
  EXPECT_EQ(log->Count(LogLevel::Error), 0u) << "its own names were free again";
}

// Dividing an offset by a radius of zero would give infinity or NaN, which a reader would carry
// into its movement. Drags of 40, 80 and 120 pixels must all read as zero, with one warning among
// them rather than one each. The pad, two radii wide, shrinks to nothing.
TEST_F(MovableJoystickTest, ARadiusOfZeroKeepsTheAxesAtZeroWithOneWarning) {
  const Stick s = MakeJoystick("Joystick", 0.0f);
  input().BeginTouch(0, {500, 500});
  Frame();
  for (int i = 1; i <= 3; ++i) {
    input().MoveTouch(0, {500.0f + 40.0f * static_cast<float>(i), 500});
    Frame();
    EXPECT_EQ(Axes(), Vector2::Zero()) << "never NaN";
    EXPECT_EQ(KnobAt(s), Vector3::Zero());
  }
  input().EndTouch(0);
  Frame();
  EXPECT_EQ(log->Count(LogLevel::Warning), 1u);
  EXPECT_EQ(s.pad->Size(), Vector2::Zero());
}

// An axis name belongs to the joystick that registered it first. The second one logs an error for
// each taken name but keeps working on axes of its own.
TEST_F(MovableJoystickTest, ASecondJoystickWithTheSameAxisNamesLeavesTheFirstOnesAxesAlone) {
  const Stick first = MakeJoystick("Left");
  const Stick second = MakeJoystick("Right");
  const auto errors = log->Texts(LogLevel::Error);
  ASSERT_EQ(errors.size(), 2u) << "one error per taken name";
  EXPECT_NE(errors[0].find("\"Horizontal\""), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("\"Vertical\""), std::string::npos) << errors[1];
  EXPECT_EQ(axes().Find("Horizontal"), first.joystick->HorizontalVirtualAxis());

  // The second joystick lies on top, so it takes the finger; what it publishes reaches no reader.
  input().BeginTouch(0, {500, 500});
  Frame();
  input().MoveTouch(0, {550, 500});
  Frame();
  // Read from the joystick itself, the axis holds 50 / 100; the lookup by name in the next check
  // finds the first joystick's axis, still at rest.
  EXPECT_FLOAT_EQ(second.joystick->HorizontalVirtualAxis()->Value(), 0.5f);
  EXPECT_EQ(Axes(), Vector2::Zero());
  input().EndTouch(0);
  Frame();

  second.joystick->GetEntity().SetSelfActive(false);  // disables it, and uncovers the first one's area
  // Unregistering by name alone would have removed the first joystick's axes here, so a joystick
  // may take out only what it registered itself.
  EXPECT_EQ(axes().Find("Horizontal"), first.joystick->HorizontalVirtualAxis()) << "nothing of the first's removed";
  EXPECT_EQ(axes().Find("Vertical"), first.joystick->VerticalVirtualAxis());
  input().BeginTouch(1, {200, 200});
  Frame();
  input().MoveTouch(1, {200, 300});
  Frame();
  EXPECT_FLOAT_EQ(axes().Value("Vertical"), 1.0f) << "the first joystick takes the finger now and publishes";
  first.joystick->SetEnabled(false);
  EXPECT_EQ(axes().Count(), 0u);
}

// Calls the method directly, with no finger and no frame, so the results are there at once. The
// offset (30, -40) is 50 long; with a radius of 40 it is scaled by 40 / 50 to (24, -32), and
// dividing by 40 gives (0.6, -0.8). The offset (10, 20) lies within the radius and is only
// divided, to 0.25 and 0.5.
TEST_F(MovableJoystickTest, UpdateVirtualAxesShortensToTheRadiusAndKeepsTheDirection) {
  const Stick s = MakeJoystick("Joystick", 40.0f);
  s.joystick->UpdateVirtualAxes({30, -40});
  EXPECT_FLOAT_EQ(Axes().x, 0.6f);
  EXPECT_FLOAT_EQ(Axes().y, -0.8f);
  EXPECT_TRUE(Vector3::Distance(KnobAt(s), {24, -32, 0}) < 1e-4f);
  s.joystick->UpdateVirtualAxes({10, 20});
  EXPECT_FLOAT_EQ(Axes().x, 0.25f);
  EXPECT_FLOAT_EQ(Axes().y, 0.5f);
  // The knob was left off centre by the call before, so this also shows that moving the pad
  // centres it.
  s.joystick->MoveTo({12, 34});
  EXPECT_EQ(PadAt(s), Vector3(12, 34, 0));
  EXPECT_EQ(KnobAt(s), Vector3::Zero());
}

}  // namespace
}  // namespace game
