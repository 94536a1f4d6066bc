// The touch tracker through the real input sample and the real UI raycast: scripted frames, and
// after each the tracked touches of both regions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/World.h"
#include "engine/display/Screen.h"
#include "engine/input/Input.h"
#include "engine/ui/UiEventDispatcher.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiRoot.h"
#include "presentation/input/InputSystem.h"

namespace vemlo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using engine::Vector2;

struct TouchOp {
  char kind;  // 'B'egin, 'M'ove, 'E'nd
  int finger;
  Vector2 at;
};

struct ScriptedFrame {
  std::vector<TouchOp> ops;
  std::vector<std::string> game;  // "<finger> <phase> (x,y) d(tracker delta) p(platform delta)"
  std::vector<std::string> ui;
};

std::string Point(const Vector2& v) {
  return "(" + std::to_string(std::lround(v.x)) + "," + std::to_string(std::lround(v.y)) + ")";
}

std::string Describe(const InputTouchInfo& info) {
  const InputTouch& t = info.m_Touch;
  return std::to_string(t.m_FingerId) + " " + engine::TouchStateName(t.m_State) + " " + Point(t.m_Position) + " d" +
         Point(t.m_DeltaPosition) + " p" + Point(t.m_DeltaPositionInTime);
}

class InputSystemTest : public ::testing::Test {
 protected:
  explicit InputSystemTest(bool with_ui = true) {
    InputSystem::ResetForTests();
    world.Service<engine::Screen>().SetResolution(1080, 1920);
    if (with_ui) {
      // One button-sized picture in the middle of the screen: x 390..690, y 900..1020.
      const auto root = world.CreateEntity("UiRoot");
      root->Add<engine::UiRoot>();
      world.CreateEntity("Next", root)->Add<engine::UiImage>()->Rect().SetSize({300, 120});
    }
    tracker = world.CreateEntity("Input")->Add<InputSystem>();
  }
  ~InputSystemTest() override { InputSystem::ResetForTests(); }

  void Frame(const std::vector<TouchOp>& ops = {}) {
    auto& input = world.Service<engine::Input>();
    for (const TouchOp& op : ops) {
      if (op.kind == 'B') input.BeginTouch(op.finger, op.at);
      if (op.kind == 'M') input.MoveTouch(op.finger, op.at);
      if (op.kind == 'E') input.EndTouch(op.finger);
    }
    world.Step(1.0f / 60.0f);
  }
  std::vector<std::string> Game() const {
    std::vector<std::string> lines;
    for (int i = 0; i < tracker->GetTouchGameCount(); ++i) lines.push_back(Describe(*tracker->GetTouchGame(i)));
    return lines;
  }
  std::vector<std::string> Ui() const {
    std::vector<std::string> lines;
    for (int i = 0; i < tracker->GetTouchUiCount(); ++i) lines.push_back(Describe(*tracker->GetTouchUi(i)));
    return lines;
  }

  std::shared_ptr<engine::CapturingLogSink> log = engine::Log::Capture();
  engine::World world;
  engine::Ref<InputSystem> tracker;
};

TEST_F(InputSystemTest, TouchesKeepTheRegionTheyBeganInAndAReusedFingerIdContinuesItsInfo) {
  const Vector2 button{540, 960};
  const std::vector<ScriptedFrame> script = {
      // A finger on the button is UI, one on the field GAME; a new touch's delta is the platform's.
      {{{'B', 0, button}, {'B', 1, {100, 100}}}, {"1 Pressed (100,100) d(0,0) p(0,0)"}, {"0 Pressed (540,960) d(0,0) p(0,0)"}},
      // Moving off the button onto the field stays UI; deltas from the stored positions.
      {{{'M', 0, {540, 400}}, {'M', 1, {130, 100}}},
       {"1 Dragged (130,100) d(30,0) p(30,0)"},
       {"0 Dragged (540,400) d(0,-560) p(0,-560)"}},
      // A lifted touch is still tracked in the frame it lifts.
      {{{'E', 1, {}}}, {"1 Lifted (130,100) d(0,0) p(0,0)"}, {"0 Held (540,400) d(0,0) p(0,0)"}},
      // The same finger id down again in the next update, over the button: the old GAME info goes
      // on, its delta measured from where it lifted.
      {{{'B', 1, button}}, {"1 Pressed (540,960) d(410,860) p(0,0)"}, {"0 Held (540,400) d(0,0) p(0,0)"}},
      {{{'E', 0, {}}, {'E', 1, {}}}, {"1 Lifted (540,960) d(0,0) p(0,0)"}, {"0 Lifted (540,400) d(0,0) p(0,0)"}},
      {{}, {}, {}},
      // After a gap the id is a new touch, sorted afresh.
      {{{'B', 1, button}}, {}, {"1 Pressed (540,960) d(0,0) p(0,0)"}},
  };
  for (std::size_t i = 0; i < script.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    Frame(script[i].ops);
    EXPECT_THAT(Game(), ElementsAreArray(script[i].game));
    EXPECT_THAT(Ui(), ElementsAreArray(script[i].ui));
  }
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
}

TEST_F(InputSystemTest, InfosAreTheSameObjectsUpdatedInPlaceAndIndicesOutsideGiveNull) {
  Frame({{'B', 3, {10, 10}}});
  const auto info = tracker->GetTouchGame(0);
  ASSERT_TRUE(info);
  Frame({{'M', 3, {20, 10}}});
  EXPECT_EQ(tracker->GetTouchGame(0), info);
  EXPECT_EQ(info->m_Touch.m_Position.x, 20.0f);
  EXPECT_EQ(info->m_Region, E_TOUCH_REGION::GAME);
  EXPECT_EQ(tracker->GetTouchGame(1), nullptr);
  EXPECT_EQ(tracker->GetTouchGame(-1), nullptr);
  EXPECT_EQ(tracker->GetTouchUi(0), nullptr);
  EXPECT_FLOAT_EQ(tracker->m_DoubleClickTime, 0.2f);
  EXPECT_FLOAT_EQ(tracker->m_DoubleClickDistance, 0.02f);
}

TEST_F(InputSystemTest, InOwnerDrivenModeOnlyCallUpdateUpdatesAndDeltasSpanTheSkippedFrames) {
  tracker->SetCallUpdate(true);
  Frame({{'B', 0, {100, 100}}});
  Frame({{'M', 0, {110, 100}}});
  EXPECT_THAT(Game(), ElementsAre()) << "no CallUpdate, no change";
  tracker->CallUpdate();
  EXPECT_THAT(Game(), ElementsAre("0 Dragged (110,100) d(10,0) p(10,0)"));
  Frame({{'M', 0, {120, 100}}});
  Frame({{'M', 0, {150, 100}}});
  tracker->CallUpdate();
  EXPECT_THAT(Game(), ElementsAre("0 Dragged (150,100) d(40,0) p(30,0)")) << "from the position stored two frames ago";
  tracker->SetCallUpdate(false);
  tracker->CallUpdate();  // does nothing in self-update mode
  EXPECT_THAT(Game(), ElementsAre("0 Dragged (150,100) d(40,0) p(30,0)"));
}

class InputSystemWithoutUiTest : public InputSystemTest {
 protected:
  InputSystemWithoutUiTest() : InputSystemTest(false) {}
};

TEST_F(InputSystemWithoutUiTest, WithNoUiInTheSceneEveryTouchIsGame) {
  ASSERT_EQ(world.FindService<engine::UiEventDispatcher>(), nullptr);
  Frame({{'B', 0, {540, 960}}});
  EXPECT_THAT(Game(), ElementsAre("0 Pressed (540,960) d(0,0) p(0,0)"));
  EXPECT_THAT(Ui(), ElementsAre());
}

}  // namespace
}  // namespace vemlo
