/*
 * Checks what one World::Step does and in which order: passes, component hooks, routines, fixed
 * steps, time, activation and teardown. The order tests hang Probe components and passes on one
 * shared journal, step the world by a chosen length, and compare the journal with an exact list,
 * so an extra or misplaced callback fails as surely as a missing one. Creating a component already
 * journals its hooks, which is why several tests clear the journal before the part they measure.
 * The service test works without the fixture, because it has to read its journal after the world
 * is gone.
 */
#include <gtest/gtest.h>

#include "WorldTestSupport.h"
#include "engine/Clone.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class FrameOrderTest : public WorldTest {
 protected:
  // Gives each listed phase one word in the journal, so that the component hooks can be seen to
  // fall before or after it.
  void JournalPhases() {
    for (auto [phase, name] : {std::pair{FramePhase::InputSample, "input"}, std::pair{FramePhase::SceneLoads, "scenes"},
                               std::pair{FramePhase::PhysicsSimulation, "physics"}, std::pair{FramePhase::UiEvents, "ui"},
                               std::pair{FramePhase::Animation, "animation"}, std::pair{FramePhase::Audio, "audio"}}) {
      // The callback owns its copy of the name and reaches the journal through the fixture, where
      // the journal is declared before the world and so outlives every pass the world holds.
      world.AddPass(phase, [this, n = std::string(name)] { journal.Add(n); });
    }
  }
};

// A coroutine whose three parts land in three successive frames: each co_yield nullptr hands
// control back until the next frame. The pointer is copied into the coroutine's own state, so the
// journal it points to must outlive the routine.
Routine JournalRoutine(Journal* journal) {
  journal->Add("routine.1");
  co_yield nullptr;
  journal->Add("routine.2");
  co_yield nullptr;
  journal->Add("routine.end");
}

// Plays three frames against exact lists: a plain one with a fixed step, one whose first Frame
// hook adds and destroys components, and one that shows what is left afterwards.
TEST_F(FrameOrderTest, JournalOverThreeFramesWithMidFrameAddAndDestroys) {
  JournalPhases();
  auto a_entity = world.CreateEntity("A");
  auto a = a_entity->Add<Probe>(journal, "A");
  auto c = world.CreateEntity("C")->Add<Probe>(journal, "C");
  auto d = world.CreateEntity("D")->Add<Probe>(journal, "D");
  EXPECT_THAT(journal.lines, ElementsAre("A.Created", "A.Enabled", "C.Created", "C.Enabled", "D.Created", "D.Enabled"));
  journal.Clear();

  // StartRoutine runs the body up to its first yield at once, so "routine.1" shows up between
  // A.FirstFrame and C.FirstFrame instead of waiting for the routines' place in the frame.
  a->on_first_frame = [&] { a->StartRoutine(JournalRoutine(&journal)); };
  world.Step(0.02f);  // exactly one fixed step
  EXPECT_THAT(journal.lines,
              ElementsAreArray({"input", "scenes", "A.FirstFrame", "routine.1", "C.FirstFrame", "D.FirstFrame",
                                "A.PhysicsStep", "C.PhysicsStep", "D.PhysicsStep", "physics", "ui", "A.Frame", "C.Frame",
                                "D.Frame", "animation", "A.LateFrame", "C.LateFrame", "D.LateFrame", "audio"}));
  journal.Clear();

  // Frame 2: A adds B on its own entity, destroys C at the end of the frame and D at once.
  Ref<Probe> b;
  // C, marked with Destroy, still gets its Frame and LateFrame and goes after audio. D, taken by
  // DestroyNow, journals Disabled and Destroyed inside A's hook and gets no Frame at all. B is
  // created and enabled on the spot, but its FirstFrame and Frame wait for the next step.
  a->on_frame = [&] {
    b = a_entity->Add<Probe>(journal, "B");
    world.Destroy(c);
    world.DestroyNow(d);
    // Clearing the hook destroys the lambda that is running, so this has to stay the last
    // statement: no capture may be used after it.
    a->on_frame = nullptr;
  };
  world.Step(0.0f);  // no fixed step
  EXPECT_THAT(journal.lines,
              ElementsAreArray({"input", "scenes", "ui", "A.Frame", "B.Created", "B.Enabled", "D.Disabled", "D.Destroyed",
                                "C.Frame", "routine.2", "animation", "A.LateFrame", "C.LateFrame", "audio", "C.Disabled",
                                "C.Destroyed"}));
  // A Ref turns false once its component has been destroyed, whichever of the two calls did it.
  EXPECT_FALSE(c);
  EXPECT_FALSE(d);
  EXPECT_TRUE(b);
  journal.Clear();

  // Nothing of C or D is left. B gets its FirstFrame before any Frame hook, and the routine
  // finishes after the Frame hooks, so it no longer counts as running.
  world.Step(0.0f);
  EXPECT_THAT(journal.lines, ElementsAreArray({"input", "scenes", "B.FirstFrame", "ui", "A.Frame", "B.Frame",
                                               "routine.end", "animation", "A.LateFrame", "B.LateFrame", "audio"}));
  EXPECT_EQ(world.RunningRoutineCount(), 0u);
}

TEST_F(FrameOrderTest, FixedStepsFollowAccumulatedScaledTime) {
  struct Case {
    float time_scale;
    std::vector<float> frames;
    int expected_steps;
  };
  // The expected counts follow from a fixed step of 0.02 s. In the last case the first frame of
  // about 0.0167 s is too short for a step, the second brings the sum to 0.033 and yields one, and
  // the third brings the remaining 0.013 to 0.03 and yields another.
  const Case cases[] = {
      {1.0f, {0.05f}, 2},                  // 0.01 left over
      {1.0f, {0.05f, 0.05f}, 5},           // the remainder carries into the next frame
      {0.5f, {0.04f, 0.04f}, 2},           // scaled time is what accumulates
      {0.0f, {0.1f, 0.1f, 0.1f}, 0},       // paused: no physics at all
      {1.0f, {1.0f}, 16},                  // cut to the maximum step of 1/3 s
      {1.0f, {1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 60.0f}, 2},
  };
  for (const auto& test : cases) {
    // A new world for each case, since time left over from one case would otherwise count towards
    // the next.
    World w;
    int steps = 0;
    w.AddPass(FramePhase::PhysicsSimulation, [&] { ++steps; });
    w.GetTime().SetTimeScale(test.time_scale);
    for (float dt : test.frames) w.Step(dt);
    EXPECT_EQ(steps, test.expected_steps) << "scale " << test.time_scale << ", " << test.frames.size() << " frames";
  }
}

TEST_F(FrameOrderTest, TimeReportsScaledUnscaledAndFixedSteps) {
  auto& time = world.GetTime();
  time.SetTimeScale(0.5f);
  // Starts at an impossible value, so the test also fails if the physics pass does not run.
  float seen_in_fixed = -1.0f;
  world.AddPass(FramePhase::PhysicsSimulation, [&] { seen_in_fixed = time.ScaledStep(); });
  world.Step(0.1f);
  EXPECT_FLOAT_EQ(time.ScaledStep(), 0.05f);
  EXPECT_FLOAT_EQ(time.UnscaledStep(), 0.1f);
  // During a fixed step ScaledStep reports the fixed length; after the frame it reports the
  // frame's own 0.1 * 0.5 = 0.05 again.
  EXPECT_FLOAT_EQ(seen_in_fixed, Time::kDefaultFixedStep);
  EXPECT_EQ(time.FrameCount(), 1);
  EXPECT_NEAR(time.ElapsedTime(), 0.05, 1e-7);
  EXPECT_NEAR(time.UnscaledElapsedTime(), 0.1, 1e-7);
  EXPECT_THROW(time.SetTimeScale(-1.0f), ArgumentError);
  EXPECT_THROW(time.SetFixedStep(0.0f), ArgumentError);
  EXPECT_THROW(world.Step(-0.1f), ArgumentError);
}

TEST_F(FrameOrderTest, ThrowingCallbacksAreLoggedAndTheFrameGoesOn) {
  class Thrower : public Component {
   protected:
    void OnFrame() override { throw std::runtime_error("boom"); }
  };
  world.CreateEntity("T")->Add<Thrower>();
  auto after = world.CreateEntity("P")->Add<Probe>(journal, "P");
  world.AddPass(FramePhase::Animation, [] { throw std::logic_error("pass failed"); });
  world.Step(0.0f);
  world.Step(0.0f);
  EXPECT_EQ(std::count(journal.lines.begin(), journal.lines.end(), "P.LateFrame"), 2);
  const auto errors = log->Texts(LogLevel::Error);
  // Two frames with two throws each make four entries. The count is asserted first because the
  // lines below index into the list; the hook's error precedes the pass's, as Frame hooks run
  // before the animation phase.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_NE(errors[0].find("OnFrame: boom"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("pass failed"), std::string::npos) << errors[1];
}

TEST_F(FrameOrderTest, StepInsideAStepIsRefused) {
  auto probe = world.CreateEntity("P")->Add<Probe>(journal, "P");
  probe->on_frame = [&] { world.Step(0.0f); };
  world.Step(0.0f);
  world.Step(0.0f);
  EXPECT_EQ(log->Count(LogLevel::Error), 2u);  // one refused nested call per frame; each frame went on
  // The refused inner calls do not count as frames.
  EXPECT_EQ(world.GetTime().FrameCount(), 2);
}

TEST_F(FrameOrderTest, ApplicationNoticesReachActiveEnabledComponents) {
  auto on = world.CreateEntity("On")->Add<Probe>(journal, "On");
  auto off = world.CreateEntity("Off")->Add<Probe>(journal, "Off");
  // Disabling journals too, hence the clear after it.
  off->SetEnabled(false);
  journal.Clear();
  world.NotifyFocus(false);
  world.NotifyPause(true);
  world.NotifyQuit();
  EXPECT_THAT(journal.lines, ElementsAre("On.Focus(false)", "On.Pause(true)", "On.Quit"));
}

TEST_F(FrameOrderTest, FirstFrameWaitsUntilActiveAndEnabled) {
  auto entity = world.CreateEntity("E");
  entity->SetSelfActive(false);
  auto probe = entity->Add<Probe>(journal, "P");
  world.Step(0.0f);
  // Created does not wait for activation, while Enabled and the frame hooks do.
  EXPECT_THAT(journal.lines, ElementsAre("P.Created"));
  entity->SetSelfActive(true);
  world.Step(0.0f);
  EXPECT_THAT(journal.lines, ElementsAre("P.Created", "P.Enabled", "P.FirstFrame", "P.Frame", "P.LateFrame"));
}

TEST_F(FrameOrderTest, EnableAndDisableFollowTheHierarchy) {
  auto parent = world.CreateEntity("Parent");
  auto child = world.CreateEntity("Child", parent);
  auto probe = child->Add<Probe>(journal, "P");
  journal.Clear();
  // Of the six changes from here on, only those that flip the component's effective state are
  // journalled: the parent going off, the child coming back on, and the two SetEnabled calls.
  parent->SetSelfActive(false);
  EXPECT_FALSE(child->ActiveInTree());
  EXPECT_TRUE(child->SelfActive());
  child->SetSelfActive(false);  // no change seen by the component: already inactive in the hierarchy
  parent->SetSelfActive(true);  // still inactive itself
  child->SetSelfActive(true);
  probe->SetEnabled(false);
  probe->SetEnabled(true);
  EXPECT_THAT(journal.lines, ElementsAre("P.Disabled", "P.Enabled", "P.Disabled", "P.Enabled"));
  // Moving under an inactive parent disables as well.
  auto inactive = world.CreateEntity("Inactive");
  inactive->SetSelfActive(false);
  journal.Clear();
  child->SetParent(inactive);
  EXPECT_THAT(journal.lines, ElementsAre("P.Disabled"));
}

TEST_F(FrameOrderTest, HierarchyActivityFollowsEveryWayATreeChanges) {
  auto grandparent = world.CreateEntity("Grandparent");
  auto parent = world.CreateEntity("Parent", grandparent);
  auto child = world.CreateEntity("Child", parent);
  grandparent->SetSelfActive(false);
  EXPECT_FALSE(child->ActiveInTree()) << "a change two levels up reaches the grandchild";

  auto born_inactive = world.CreateEntity("Late", parent);
  EXPECT_FALSE(born_inactive->ActiveInTree()) << "created under an inactive ancestor";

  // The child is active again before it is cloned, so the copy's inactivity below can only come
  // from its new parent.
  child->SetParent(nullptr);
  EXPECT_TRUE(child->ActiveInTree()) << "moved out to the root";

  auto copy = Clone(child, parent);
  EXPECT_FALSE(copy->ActiveInTree()) << "copied under an inactive ancestor";

  // One switch at the top wakes both, since neither was switched off itself.
  grandparent->SetSelfActive(true);
  EXPECT_TRUE(copy->ActiveInTree());
  EXPECT_TRUE(born_inactive->ActiveInTree());
}

// Services go with the world in reverse order of creation, so a later one may still use an earlier
// one from its destructor; one already gone is no longer found.
std::vector<std::string>* g_service_journal = nullptr;
// The number only makes distinct types, as the world finds a service by its type. The destructor
// queries the world while that world is being torn down.
template <int N>
struct JournalService {
  explicit JournalService(World& world) : world(world) {}
  ~JournalService() {
    g_service_journal->push_back("service " + std::to_string(N) + " goes; service 1 " +
                                 (world.FindService<JournalService<1>>() ? "found" : "gone") + ", service 3 " +
                                 (world.FindService<JournalService<3>>() ? "found" : "gone"));
  }
  World& world;
};

TEST(WorldServicesTest, ServicesGoInReverseOrderOfCreation) {
  // Declared outside the block so that it is still there when the world's destructor makes the
  // services write to it.
  std::vector<std::string> journal;
  g_service_journal = &journal;
  {
    World world;
    (void)world.Service<JournalService<2>>();
    (void)world.Service<JournalService<1>>();
    (void)world.Service<JournalService<3>>();
  }
  g_service_journal = nullptr;
  // Created in the order 2, 1, 3, they go as 3, 1, 2, which neither rising nor falling numbers
  // would give. A service is already not found from within its own destructor.
  EXPECT_THAT(journal, ElementsAre("service 3 goes; service 1 found, service 3 gone",
                                   "service 1 goes; service 1 gone, service 3 gone",
                                   "service 2 goes; service 1 gone, service 3 gone"));
}

}  // namespace
}  // namespace engine::testing
