// The joystick demo: its run through the real frame loop holds the axes to the scripted finger in
// every frame, and the check it uses says what differs when they part.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/demo/FingerFollowCheck.h"
#include "app/demo/RunDemo.h"

namespace vemlo::demo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using engine::Vector2;

TEST(JoystickDemo, TheAxesAreComparedWithTheFingerInEveryFrame) {
  std::string out;
  ASSERT_EQ(RunDemo("joystick", {}, out), 0) << out;
  // The count belongs to the demo's run without arguments, so a change to its length or to the
  // frames it compares changes this number.
  EXPECT_THAT(out, HasSubstr("result: the axes followed the finger in all 170 frames compared"));
  EXPECT_THAT(out, Not(HasSubstr("differs:")));
  EXPECT_THAT(out, HasSubstr("[frame    30] Horizontal"));
}

// One check goes through all the steps in order, so each step starts from the finger position the
// earlier ones left; moving or removing a row can change what later rows expect.
TEST(JoystickDemo, TheCheckSaysWhatDiffersInLengthAndDirection) {
  FingerFollowCheck check(100.0f, 10.0f);
  struct Step {
    const char* what;
    // A plain function pointer: the lambdas capture nothing and can act only on the check they are
    // given.
    void (*act)(FingerFollowCheck&);
    Vector2 axes;  // what the joystick published
    std::vector<std::string> says;  // empty: they agree
  };
  // With radius 100 a finger 50 to the right asks for 0.5, and one less than 10 from the press
  // still asks for zero. At (300, 400) it is 500 away, so the length is capped at 1 and the axes
  // should be (0.6, 0.8); (0.3, 0.4) has the right direction but length 0.5.
  const Step steps[] = {
      {"pressed", [](FingerFollowCheck& c) { c.Press({0, 0}); }, {0, 0}, {}},
      {"within the drag threshold", [](FingerFollowCheck& c) { c.Move({5, 0}); }, {0, 0}, {}},
      {"moved before the drag began", [](FingerFollowCheck& c) { c.Move({6, 0}); }, {0.06f, 0}, {"length 0.060 instead of 0.000"}},
      {"50 right", [](FingerFollowCheck& c) { c.Move({50, 0}); }, {0.5f, 0}, {}},
      {"another finger took over", [](FingerFollowCheck& c) { c.Move({60, 0}); }, {-0.23f, -0.97f},
       {"the axes read (-0.230, -0.970), the finger asks for (0.600, 0.000)", "length 0.997 instead of 0.600",
        "direction off by 103.3 degrees"}},
      {"too short, right way", [](FingerFollowCheck& c) { c.Move({300, 400}); }, {0.3f, 0.4f}, {"length 0.500 instead of 1.000"}},
      {"beyond the radius", [](FingerFollowCheck& c) { c.Move({300, 400}); }, {0.6f, 0.8f}, {}},
      {"zeroed while still down", [](FingerFollowCheck& c) { c.Move({0, 70}); }, {0, 0}, {"length 0.000 instead of 0.700"}},
      {"lifted", [](FingerFollowCheck& c) { c.Lift(); }, {0, 0}, {}},
      {"not zeroed after the lift", [](FingerFollowCheck&) {}, {0, 0.7f}, {"length 0.700 instead of 0.000"}},
  };
  int frame = 0;
  int misses = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(check);
    // Incremented before use, so frames count from 1 and the third row is frame 3.
    const std::string said = check.Compare(++frame, step.axes);
    if (step.says.empty()) {
      EXPECT_EQ(said, "");
      continue;
    }
    ++misses;
    EXPECT_THAT(said, HasSubstr("frame " + std::to_string(frame) + ": "));
    for (const auto& part : step.says) EXPECT_THAT(said, HasSubstr(part));
  }
  EXPECT_EQ(check.Compared(), frame);
  EXPECT_EQ(check.Missed(), misses);
  // Rows 3, 5, 6, 8 and 10 disagree, which gives the 5 of 10; a new row means new numbers here.
  EXPECT_THAT(check.Verdict(), HasSubstr("the axes missed the finger in 5 of 10 frames; first frame 3: "));
}

}  // namespace
}  // namespace vemlo::demo
