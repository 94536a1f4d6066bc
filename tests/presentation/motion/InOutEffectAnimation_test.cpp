// The in/out effect: how many steps and controller updates a play takes, when the callback comes,
// the controller's enabled flag, a UI and a scene transition covered by it in the real frame loop,
// and the mended faults (looping clips, a controller destroyed mid-play, the interval callback).

#include "presentation/motion/InOutEffectAnimation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/scene/SceneLoader.h"
#include "foundation/util/RoutineController.h"
#include "presentation/motion/MotionTestSupport.h"
#include "presentation/scene/SceneObject.h"
#include "presentation/scene/SceneSystem.h"
#include "presentation/ui/UiSystem.h"
#include "presentation/ui/UiSystemTestSupport.h"

namespace vemlo::testing {
namespace {

// Steps a routine to its end (at most `limit` steps); returns the step in which it ended.
int StepsToEnd(engine::Routine routine, const std::function<void(int)>& after_step = nullptr, int limit = 500) {
  // A step is one MoveNext call. The count starts at 1, so a return of 0 can only mean that the
  // routine was still running after `limit` steps; no finished routine gives 0.
  RoutineController controller(routine);
  for (int step = 1; step <= limit; ++step) {
    const bool more = controller.MoveNext();
    if (after_step) after_step(step);
    if (!more) return step;
  }
  return 0;
}

// For a clip of n frames the table expects n + 1 controller updates and n + 3 steps: 0.5 s is 30
// frames, so 31 updates and 33 steps. Without a clip the routine ends in its first step and leaves
// the controller as it was.
struct PlayCase {
  const char* name;
  float seconds;  // < 0: no clip
  int steps;      // the step in which the routine ends
  int updates;    // controller updates
  bool enabled_after;
};

// Each case runs twice in the test body, once as the in-clip and once as the out-clip, so both
// directions must give the same counts.
class InOutEffectPlayTest : public MotionTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(InOutEffectPlayTest, APlayTakesTheUpdatesOfItsClipPlusThreeSteps) {
  const PlayCase& c = GetParam();
  // A negative length stands for no clip, because 0 is itself a case: an empty clip, which still
  // takes 4 steps and 2 updates.
  const auto clip = c.seconds < 0 ? nullptr : MoveClip("clip", c.seconds);
  for (const bool in : {true, false}) {
    // The controller is shared by both passes, and the in-pass leaves its update count raised and,
    // when it had a clip, the controller disabled. Both are put back before the out-pass.
    motion->updates = 0;
    motion->SetEnabled(true);
    // The clip goes into the tested direction and null into the other, so a play that took the
    // wrong clip would end in step 1 and miss the expected counts.
    InOutEffectAnimation effect(motion, in ? clip : nullptr, in ? nullptr : clip);
    int callback_step = 0;
    int step_now = 0;
    bool enabled_during = true;
    // step_now is written after a step returns, so during step k it still holds k - 1. The
    // callback runs inside the step, hence the + 1: called in step 33 it reads 32 and records 33.
    auto play = in ? effect.PlayInAsync([&] { callback_step = step_now + 1; })
                   : effect.PlayOutAsync([&] { callback_step = step_now + 1; });
    const int ended = StepsToEnd(std::move(play), [&](int step) {
      step_now = step;
      // The last step is left out because that is where the controller gets disabled. In the
      // one-step NoClip case nothing is checked here and the flag stays true.
      if (step < c.steps) enabled_during = enabled_during && motion->Enabled();
    });
    EXPECT_EQ(ended, c.steps) << (in ? "in" : "out");
    EXPECT_EQ(callback_step, c.steps) << "the callback comes in the last step";
    EXPECT_EQ(motion->updates, c.updates);
    EXPECT_TRUE(enabled_during);
    EXPECT_EQ(motion->Enabled(), c.enabled_after);
  }
}

// The empty clip shares the numbers of the one-frame clip: both expect 2 updates and 4 steps, so n
// + 3 does not reach down to n = 0.
INSTANTIATE_TEST_SUITE_P(Cases, InOutEffectPlayTest,
                         ::testing::Values(PlayCase{"NoClip", -1.0f, 1, 0, true},
                                           PlayCase{"OneFrame", 1.0f / 60.0f, 4, 2, false},
                                           PlayCase{"ThirtyFrames", 0.5f, 33, 31, false},
                                           PlayCase{"EmptyClipEndsOnItsFirstUpdate", 0.0f, 4, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second play passes a null callback, which must be accepted and still end in step 1.
TEST_F(MotionTest, TheIntervalEndsInItsFirstStepAndCallsAGivenCallbackOnce) {
  InOutEffectAnimation effect(motion, nullptr, nullptr);
  int calls = 0;
  EXPECT_EQ(StepsToEnd(effect.PlayIntervalAsync([&] { ++calls; })), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(StepsToEnd(effect.PlayIntervalAsync(nullptr)), 1);
}

// The warning is counted before the play, so it has to come from the constructor. A loop never
// reaches an end, and a play that waited for one would run into the 500-step limit and return 0.
TEST_F(MotionTest, ALoopingClipIsWarnedAboutAndItsPlayEndsAtItsFirstWrap) {
  InOutEffectAnimation effect(motion, MoveClip("spin", 0.5f, 1.0f, true), nullptr);
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), 1u);
  EXPECT_EQ(StepsToEnd(effect.PlayInAsync(nullptr)), 33);  // the wrap on update 30, as an end would be
  EXPECT_FALSE(motion->Enabled());
}

// The controller goes away after step 5 has returned, so step 6 is the first that can notice, and
// it must finish the routine there. The callback has to come even so, or whoever waits for it
// would hang.
TEST_F(MotionTest, AControllerDestroyedMidPlayEndsThePlayWithAWarningAndTheCallbackStillComes) {
  InOutEffectAnimation effect(motion, MoveClip("in", 0.5f), nullptr);
  bool called = false;
  const int ended = StepsToEnd(effect.PlayInAsync([&] { called = true; }), [&](int step) {
    if (step == 5) world.DestroyNow(motion);
  });
  EXPECT_EQ(ended, 6);
  EXPECT_TRUE(called);
  EXPECT_THAT(log->Texts(engine::LogLevel::Warning), ::testing::Contains(::testing::HasSubstr("was destroyed")));
}

// After finalising, a play behaves like one without a clip: one step and no controller update,
// although both clips were given.
TEST_F(MotionTest, EffectFinalizeDropsTheControllerAndClips) {
  InOutEffectAnimation effect(motion, MoveClip("in", 0.5f), MoveClip("out", 0.5f));
  effect.EffectFinalize();
  EXPECT_EQ(StepsToEnd(effect.PlayInAsync(nullptr)), 1);
  EXPECT_EQ(motion->updates, 0);
}

// --- through the real frame loop

TEST_F(MotionTest, AnEngineSteppedPlayEndsInItsNPlus3rdStepAndTheControllerIsUpdatedNPlus1Times) {
  // With the owner updating as well, the count checked below would no longer be that of the effect
  // alone.
  owner->update = false;  // only the effect updates the controller
  // Starting disabled makes the check after StartRoutine meaningful: the first step itself must
  // have switched the controller on.
  motion->SetEnabled(false);
  InOutEffectAnimation effect(motion, nullptr, MoveClip("out", 0.5f, 30.0f));
  int callback_frame = -1;
  int frame = 0;
  const auto handle = owner->StartRoutine(effect.PlayOutAsync([&] { callback_frame = frame; }));  // step 1 now
  EXPECT_TRUE(motion->Enabled());
  // The bound of 100 frames turns a play that never ends into a failed check instead of a hanging
  // test.
  while (handle.IsRunning() && frame < 100) {
    ++frame;
    Frame();  // one step per frame, after the per-frame callbacks
  }
  // A play of 30 frames takes 33 steps. StartRoutine has already run the first, which leaves 32
  // for the frames.
  EXPECT_EQ(frame, 30 + 2) << "steps 2 to n + 3 come in frames 1 to n + 2";
  EXPECT_EQ(callback_frame, 32);
  EXPECT_EQ(motion->updates, 31);
  EXPECT_FALSE(motion->Enabled());
  // The last update's time reached the graph in the evaluation before the disabling step.
  EXPECT_NEAR(FigureX(), 30.0f, 1e-3f);
}

// --- transitions through the real frame loop

class CoveredScreen : public JournalScreen {};

// Each 0.25 s clip is 15 frames and takes 16 updates, so the whole transition must make 32. The
// clips are covered in turn by one controller, which must end up disabled.
TEST_F(MotionTest, AUiTransitionWaitsForTheInAndOutClips) {
  UiSystem::ResetForTests();
  Journal ui_journal;
  const auto ui = world.CreateEntity("Ui")->Add<UiSystem>();
  ui->UiInitialize();
  const auto screen_entity = world.CreateEntity("Screen");
  auto screen = screen_entity->Add<CoveredScreen>().Get();
  screen->journal = &ui_journal;
  screen->name = "Screen";
  ui->AddUiObject(engine::Type::Of<CoveredScreen>(), screen);
  // The owner's frame hook drives the UI system here, while its own controller updates are off so
  // that they do not mix into the count.
  owner->update = false;
  owner->on_frame = [&] { ui->UiUpdate(); };
  motion->SetEnabled(false);

  auto effect = std::make_shared<InOutEffectAnimation>(motion, MoveClip("in", 0.25f), MoveClip("out", 0.25f));
  ui->ExecuteTransition(UiSystem::Types<CoveredScreen>(), nullptr, effect);
  int frames = 0;
  bool enabled_seen = false;
  // This frame comes before the loop because the loop asks whether a transition is running; it is
  // not counted in `frames`.
  Frame();  // the transition starts
  while (ui->IsTransitionRunning() && frames < 200) {
    Frame();
    ++frames;
    enabled_seen = enabled_seen || motion->Enabled();
  }
  EXPECT_TRUE(enabled_seen);
  EXPECT_FALSE(ui->IsTransitionRunning());
  EXPECT_EQ(motion->updates, 2 * (15 + 1));
  // The bound is 34: 17 frames for each clip of 15, since a shared step is counted once. It is a
  // lower bound, as the transition may need frames of its own between the plays.
  EXPECT_GE(frames, 2 * (15 + 2)) << "each play takes its n + 3 steps, a phase's last step shared with the next's first";
  EXPECT_FALSE(motion->Enabled());
  UiSystem::ResetForTests();
}

constexpr char kCoveredPath[] = "scenes/covered";
// The path must equal the one registered with the loader, as it is what ties this scene object to
// the function that builds CoveredRoot.
class CoveredScene : public SceneObject {
 public:
  [[nodiscard]] std::string GetScenePath() const override { return kCoveredPath; }
};

TEST_F(MotionTest, ASceneTransitionIsCoveredByTheEffectWhileTheSceneLoads) {
  SceneSystem::ResetForTests();
  auto& loader = world.Service<engine::SceneLoader>();
  loader.Register(kCoveredPath, [](engine::World& w) { w.CreateEntity("CoveredRoot"); });
  // The owner carries the scene system and drives it from its frame hook, and the figure is what
  // the curtain clip moves. Both have to outlive the load in the middle of the transition.
  loader.KeepAcrossLoads(owner->EntityRef());
  loader.KeepAcrossLoads(figure);
  const auto scenes = owner->GetEntity().Add<SceneSystem>();
  scenes->SceneInitialize();
  int in_end_frame = 0;
  int frame = 0;
  // The interval callback notes the frame in which the in-clip has finished and the switch may go
  // ahead.
  scenes->AddOnTransitionInterval([&] { in_end_frame = frame; });
  owner->update = false;
  owner->on_frame = [&] { scenes->SceneUpdate(); };

  // The in-clip moves 600 units in 15 frames, 40 per frame, so that the position tells how many
  // updates have reached the figure.
  auto effect = std::make_shared<InOutEffectAnimation>(motion, MoveClip("in", 0.25f, 600.0f), MoveClip("out", 0.25f));
  scenes->ExecuteTransition<CoveredScene>(effect);
  float x_mid_in = 0.0f;
  // The frame == 0 part lets the loop make its first pass without asking whether the transition is
  // already running.
  while ((frame == 0 || scenes->IsTransitionRunning()) && frame < 300) {
    ++frame;
    Frame();
    // The position is taken once, when 8 updates have been made: 8 x 40 = 320. The test for 0
    // keeps a later frame with the same count from replacing it.
    if (motion->updates == 8 && x_mid_in == 0.0f) x_mid_in = FigureX();
  }
  EXPECT_FALSE(scenes->IsTransitionRunning());
  EXPECT_TRUE(world.Find("CoveredRoot"));
  EXPECT_EQ(motion->updates, 2 * (15 + 1));
  // The in-play of 15 frames takes 18 steps, so the interval may not come before frame 18.
  EXPECT_GT(in_end_frame, 15 + 3 - 1) << "the switch waits for the in-clip";
  EXPECT_NEAR(x_mid_in, 8.0f * 40.0f, 1e-2f) << "the curtain moved with the clip";
  EXPECT_FALSE(motion->Enabled());
  SceneSystem::ResetForTests();
}

}  // namespace
}  // namespace vemlo::testing
