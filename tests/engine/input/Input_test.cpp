/*
 * Scripts touches, mouse buttons and typed text into the world's input service, then checks what
 * it reports. Script calls only queue input; stepping the world through Frame() turns the queue
 * into that frame's state, so the tests script, step, then read. Scripts that make no sense throw
 * from the script call itself, with no step needed.
 */
#include "engine/input/Input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/WorldTestSupport.h"
#include "engine/Errors.h"

namespace engine {
namespace {

using testing::WorldTest;

class InputTest : public WorldTest {
 protected:
  Input& input = world.Service<Input>();

  // The step length matters: the delta_time check below expects exactly this sixtieth of a second.
  void Frame() { world.Step(1.0f / 60.0f); }

  // Joins the touches as "id:state" in the order the service lists them, so a comparison also pins
  // that order. No touches gives an empty string.
  [[nodiscard]] std::string Phases() const {
    std::string out;
    for (const auto& t : input.Touches()) {
      if (!out.empty()) out += ' ';
      out += std::to_string(t.finger_id) + ":" + TouchStateName(t.state);
    }
    return out;
  }
  // Describes button 0 only. The first word is "held" or "-", and the frame's edges follow, so a
  // press and release within one frame reads "- down up".
  [[nodiscard]] std::string Mouse() const {
    return std::string(input.MouseHeld(0) ? "held" : "-") + (input.MouseDown(0) ? " down" : "") +
           (input.MouseUp(0) ? " up" : "");
  }
};

TEST_F(InputTest, TouchLivesThroughItsPhasesAndCountsInTheFrameItEnds) {
  struct Step {
    std::function<void(Input&)> script;
    std::string phases;
    std::string mouse;
  };
  // The rows share one world, so each starts from the state the previous row left. When finger 3
  // lifts, the mouse goes up although finger 5 is still down; one frame later finger 5 leads the
  // list and the mouse is pressed anew.
  const std::vector<Step> steps = {
      {[](Input& in) { in.BeginTouch(3, {100, 200}); }, "3:Pressed", "held down"},
      {[](Input&) {}, "3:Held", "held"},
      {[](Input& in) { in.MoveTouch(3, {130, 190}); }, "3:Dragged", "held"},
      {[](Input& in) { in.BeginTouch(5, {10, 10}); }, "3:Held 5:Pressed", "held"},
      {[](Input& in) { in.EndTouch(3); }, "3:Lifted 5:Held", "- up"},
      {[](Input&) {}, "5:Held", "held down"},
      {[](Input& in) { in.CancelTouch(5); }, "5:Cancelled", "- up"},
      {[](Input&) {}, "", "-"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i].script(input);
    Frame();
    EXPECT_EQ(Phases(), steps[i].phases) << "frame " << i;
    EXPECT_EQ(Mouse(), steps[i].mouse) << "frame " << i;
  }
}

TEST_F(InputTest, MovementSumsWithinAFrameAndTheMouseFollowsTheFirstTouch) {
  input.BeginTouch(1, {100, 100});
  input.MoveTouch(1, {110, 100});  // moved before the sample: still Pressed
  Frame();
  EXPECT_EQ(input.TouchAt(0).state, TouchState::Pressed);
  // The raw position stays where the touch began, while the cursor has already taken the move to
  // 110.
  EXPECT_EQ(input.TouchAt(0).raw_position, Vector2(100, 100));
  EXPECT_EQ(input.CursorPosition(), Vector2(110, 100));

  input.BeginTouch(2, {500, 500});
  input.MoveTouch(1, {120, 105});
  input.MoveTouch(1, {125, 90});
  input.MoveTouch(2, {600, 600});
  Frame();
  // The delta spans both moves of the frame: from (110, 100) to (125, 90) is (15, -10).
  EXPECT_EQ(input.TouchAt(0).delta_position, Vector2(15, -10));
  EXPECT_NEAR(input.TouchAt(0).delta_time, 1.0f / 60.0f, 1e-6f);
  EXPECT_EQ(input.CursorPosition(), Vector2(125, 90)) << "the second finger does not move the mouse";

  // A frame without moves clears the delta and takes the finger from Dragged back to Held.
  Frame();
  EXPECT_EQ(input.TouchAt(0).delta_position, Vector2::Zero());
  EXPECT_EQ(input.TouchAt(0).state, TouchState::Held);
}

TEST_F(InputTest, ATapWithinOneFrameShowsAsLiftedAndPressesAndReleasesTheMouse) {
  input.BeginTouch(0, {40, 50});
  input.EndTouch(0);
  Frame();
  ASSERT_EQ(input.CountTouches(), 1);
  EXPECT_EQ(Phases(), "0:Lifted");
  EXPECT_EQ(Mouse(), "- down up");
  EXPECT_EQ(input.CursorPosition(), Vector2(40, 50));
  Frame();
  EXPECT_EQ(input.CountTouches(), 0);
  EXPECT_EQ(Mouse(), "-");
}

TEST_F(InputTest, ScriptedMouseHoldsWhenNoTouchIsReported) {
  input.MoveMouse({7, 8});
  input.PressMouse(0);
  input.PressMouse(1);
  Frame();
  EXPECT_EQ(Mouse(), "held down");
  EXPECT_TRUE(input.MouseDown(1));
  EXPECT_EQ(input.CursorPosition(), Vector2(7, 8));
  Frame();
  EXPECT_EQ(Mouse(), "held");
  input.ReleaseMouse(0);
  Frame();
  EXPECT_EQ(Mouse(), "- up");
  EXPECT_TRUE(input.MouseHeld(1));
}

TEST_F(InputTest, TypedTextLastsOneFrame) {
  input.TypeText("12");
  input.TypeText("a");
  input.PressSubmit();
  Frame();
  EXPECT_EQ(input.TypedText(), "12a");
  EXPECT_TRUE(input.SubmitPressed());
  Frame();
  EXPECT_EQ(input.TypedText(), "");
  EXPECT_FALSE(input.SubmitPressed());
}

TEST_F(InputTest, ImpossibleScriptsAreRefusedWhenQueued) {
  const std::vector<std::pair<const char*, std::function<void(Input&)>>> cases = {
      {"down twice", [](Input& in) { in.BeginTouch(1, {}); in.BeginTouch(1, {}); }},
      {"move a finger that is up", [](Input& in) { in.MoveTouch(9, {}); }},
      {"lift a finger that is up", [](Input& in) { in.EndTouch(9); }},
      {"cancel a finger that is up", [](Input& in) { in.CancelTouch(9); }},
      {"down again in the frame it lifted", [](Input& in) { in.BeginTouch(2, {}); in.EndTouch(2); in.BeginTouch(2, {}); }},
  };
  for (const auto& [name, script] : cases) {
    // A new world for each case, because a refused script leaves its earlier calls behind, such as
    // finger 1 being down.
    World fresh;
    auto& in = fresh.Service<Input>();
    EXPECT_THROW(script(in), InvalidOperationError) << name;
  }
  // Nothing was scripted into the fixture's own input, so even index 0 is out of range.
  EXPECT_THROW((void)input.TouchAt(0), ArgumentOutOfRangeError);
  EXPECT_THROW((void)input.MouseHeld(3), ArgumentOutOfRangeError);
  EXPECT_THROW(input.PressMouse(-1), ArgumentOutOfRangeError);
}

TEST_F(InputTest, AFingerIdCanBeReusedInTheFrameAfterItLifted) {
  input.BeginTouch(4, {1, 1});
  Frame();
  // The lift gets a frame of its own, since pressing the same finger again before the step would
  // be refused.
  input.EndTouch(4);
  Frame();
  input.BeginTouch(4, {9, 9});
  Frame();
  EXPECT_EQ(Phases(), "4:Pressed");
  EXPECT_EQ(input.TouchAt(0).raw_position, Vector2(9, 9));
  EXPECT_EQ(Mouse(), "held down");
}

}  // namespace
}  // namespace engine
