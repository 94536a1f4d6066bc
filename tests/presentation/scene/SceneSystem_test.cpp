// The scene system through the real frame loop and the real engine scene loader: when each step of a
// transition runs, the events, requests made while one runs or from its end, transitions dropped or
// ended early, and a system that dies with the scene it was in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/scene/SceneSystemTestSupport.h"

namespace vemlo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The frames (= SceneUpdates) of the journal lines equal to `text`.
std::vector<int> FramesOf(const std::vector<std::string>& lines, const std::string& text) {
  // Lines come from Take() as "<frame> <text>". Only the first space splits them, so a text with a
  // space of its own, as in "4 stage built", is still compared whole, and a partial match doesn't
  // count.
  std::vector<int> frames;
  for (const auto& line : lines) {
    const auto space = line.find(' ');
    if (line.substr(space + 1) == text) frames.push_back(std::stoi(line.substr(0, space)));
  }
  return frames;
}
// The frame of the first such line, or 0.
int FrameOf(const std::vector<std::string>& lines, const std::string& text) {
  // Frames are counted from 1, so 0 can stand for a line that was never journaled.
  const auto frames = FramesOf(lines, text);
  return frames.empty() ? 0 : frames.front();
}

// The first five fields are the inputs. The other eight are expected frame numbers counted from
// the request, where 1 is the first SceneUpdate after it.
struct TimingCase {
  int load_frames;
  int in_steps, interval_steps, out_steps;
  int initialize_steps;
  // The SceneUpdate in which each part happens.
  int start, finalize_old, load_begins, built, interval, initialize, active, end;
};

class SceneTransitionTimingTest : public SceneSystemTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(SceneTransitionTimingTest, EachStepRunsInTheSceneUpdateItIsDue) {
  const TimingCase& c = GetParam();
  // These handlers stay registered for both transitions; the Take() after the title's transition
  // throws away what they journaled for it.
  JournalEvents();
  // A title is current first; the measured transition goes from it to the stage.
  system->ExecuteTransition<TitleScene>();
  FramesUntilIdle();
  // The title ends in frame 2, so the offset is 2 and the frame after the stage's request becomes
  // frame 1.
  const int offset = frame;
  Take();

  // The load time, the initialize steps and the effect are set only now, so the title's own
  // transition is not slowed by them.
  loader.SetFramesPerLoad(c.load_frames);
  SceneScript::Current().initialize_steps = c.initialize_steps;
  auto effect = std::make_shared<ScriptedEffect>(journal, c.in_steps, c.interval_steps, c.out_steps);
  system->ExecuteTransition<StageScene>(effect);
  FramesUntilIdle();
  Frame();  // one more: the stage now updates every frame
  auto lines = Take();
  // With an offset of 2, "3 event.Start" becomes "1 event.Start"; substr(space) keeps the space,
  // so FrameOf can still split the line.
  for (auto& line : lines) {  // number the frames from the request
    const auto space = line.find(' ');
    line = std::to_string(std::stoi(line.substr(0, space)) - offset) + line.substr(space);
  }

  EXPECT_EQ(FrameOf(lines, "event.Start"), c.start);
  EXPECT_EQ(FrameOf(lines, "Title.SceneFinalize"), c.finalize_old);
  EXPECT_EQ(FrameOf(lines, "Stage.GetScenePath"), c.load_begins);
  EXPECT_EQ(FrameOf(lines, "stage built"), c.built);
  // The old engine scene goes in the same frame in which the new one is built, so the two share
  // one expected value.
  EXPECT_EQ(FrameOf(lines, "title destroyed"), c.built);
  EXPECT_EQ(FrameOf(lines, "event.Interval"), c.interval);
  EXPECT_EQ(FrameOf(lines, "Stage.SceneInitialize"), c.initialize);
  EXPECT_EQ(FrameOf(lines, "Stage.OnFinishInitialization"), c.active);
  EXPECT_EQ(FrameOf(lines, "Stage.SceneUpdate"), c.active) << "its first update comes in the call that activates it";
  EXPECT_EQ(FrameOf(lines, "Stage.OnFinishTransition"), c.end);
  EXPECT_EQ(FrameOf(lines, "event.End"), c.end);
  // The old scene is updated until it is finalised (while the in phase plays), never after.
  EXPECT_THAT(FramesOf(lines, "Title.SceneUpdate"), ::testing::Each(::testing::Lt(c.finalize_old)));
  // Each() also passes on an empty list, so the count proves the updates took place. With two in
  // steps the title is finalised in frame 3 and must have been updated in frames 1 and 2.
  EXPECT_EQ(FramesOf(lines, "Title.SceneUpdate").size(), static_cast<std::size_t>(c.finalize_old - 1));
  // One entry per phase started: in, interval and out each ran once, and each was given an empty
  // finish callback.
  EXPECT_THAT(effect->callbacks_given, ElementsAre(false, false, false));
  EXPECT_FALSE(effect->finalized);
}

// The build comes one frame after the load begins, plus the frames per load. Last row: start in 1,
// one in step puts the finalise and the load in 2, built in 2 + 1 + 3 = 6, two interval steps put
// initialize in 8, one initialize step makes the scene active in 9, and one out step ends it in
// 10.
INSTANTIATE_TEST_SUITE_P(
    Table, SceneTransitionTimingTest,
    ::testing::Values(
        //          load  in int out init  start fin  load built int  init act end
        TimingCase{0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2},
        TimingCase{1, 0, 0, 0, 0, 1, 1, 1, 3, 3, 3, 3, 3},
        TimingCase{3, 0, 0, 0, 0, 1, 1, 1, 5, 5, 5, 5, 5},
        TimingCase{0, 2, 0, 0, 0, 1, 3, 3, 4, 4, 4, 4, 4},
        TimingCase{0, 0, 2, 1, 0, 1, 1, 1, 2, 2, 4, 4, 5},
        TimingCase{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 5, 5},
        TimingCase{3, 1, 2, 1, 1, 1, 2, 2, 6, 6, 8, 9, 10}));

TEST_F(SceneSystemTest, TheFirstTransitionFinalisesNothingAndInitialisesAfterTheLoad) {
  JournalEvents();
  EXPECT_EQ(system->GetCurrentScene(), nullptr);
  system->ExecuteTransition<TitleScene>();
  EXPECT_EQ(system->GetCurrentScene(), nullptr) << "nothing runs in the request";
  // The request does construct the scene object, but the constructor only counts itself in `made`,
  // so the journal stays empty.
  EXPECT_THAT(Take(), ElementsAre());
  Frame();
  ASSERT_NE(system->GetCurrentScene(), nullptr);
  // The new scene object becomes current in the first update, before its engine scene is built, so
  // a current scene is not necessarily an active one.
  EXPECT_FALSE(system->GetCurrentScene()->IsActive());
  Frame();
  // Both async hooks take no steps here, so everything from the build to the end fits into frame
  // 2. OnFinishInitialization comes before the SceneAfterInitialize pair, and the first
  // SceneUpdate follows event.End.
  EXPECT_THAT(Take(), ElementsAre("1 event.Start", "1 Title.GetScenePath", "2 title built", "2 event.Interval",
                                  "2 Title.SceneInitialize", "2 Title.SceneInitializeAsync",
                                  "2 Title.OnFinishInitialization", "2 Title.SceneAfterInitialize",
                                  "2 Title.SceneAfterInitializeAsync", "2 Title.OnFinishTransition", "2 event.End",
                                  "2 Title.SceneUpdate", "2 Title.SceneLateUpdate"));
  EXPECT_TRUE(system->GetCurrentScene()->IsActive());
  EXPECT_EQ(loader.LoadedPath(), "scenes/title");
}

// A request made while another is pending is dropped before its scene object is constructed, which
// the `made` counter shows.
TEST_F(SceneSystemTest, OnlyTheFirstOfTwoRequestsInAFrameStartsAndTheSecondMakesNoScene) {
  system->ExecuteTransition<TitleScene>();
  system->ExecuteTransition<StageScene>();
  EXPECT_EQ(SceneScript::Current().made["Stage"], 0);
  FramesUntilIdle();
  Frame();
  // The object is made inside the request itself, so the count is 1 without another frame.
  system->ExecuteTransition<StageScene>();  // a request while idle is accepted again
  EXPECT_EQ(SceneScript::Current().made["Stage"], 1);
  EXPECT_EQ(SceneScript::Current().made["Title"], 1);
}

// The end of a transition must already accept a new request, although the call that raises it has
// not returned yet.
TEST_F(SceneSystemTest, ARequestFromAnEndCallbackOrFromOnFinishTransitionStartsAtTheNextUpdate) {
  for (const bool from_scene : {false, true}) {
    SCOPED_TRACE(from_scene ? "OnFinishTransition" : "end callback");
    SceneScript::Current().on.clear();
    system->SceneInitialize();
    const auto request = [this] { system->ExecuteTransition<StageScene>(); };
    // Both ways ask only once: the hook key names the title, and the other handler is a one-shot.
    // Otherwise the stage's own end would request the stage again.
    if (from_scene)
      SceneScript::Current().on["Title.OnFinishTransition"] = request;
    else
      system->AddOnceTransitionEnd(request);
    system->ExecuteTransition<TitleScene>();
    Frame();
    Frame();  // the title's transition ends and asks for the stage
    EXPECT_TRUE(system->IsTransitionRunning());
    Take();
    Frame();
    // `frame` keeps counting over both passes of the loop, so the expected line is built from it.
    // Finalising the title is the first sign that the stage's transition has started.
    EXPECT_THAT(Take(), ::testing::IsSupersetOf({std::to_string(frame) + " Title.SceneFinalize"}));
    FramesUntilIdle();
    EXPECT_TRUE(system->GetCurrentScene()->IsActive());
  }
}

TEST_F(SceneSystemTest, PersistentCallbacksRunBeforeOneShotOnesWhichRunOnceAndDropWhatTheyAdd) {
  // Kept outside the handler that adds it. If it ever ran, its text contains "once" and would pass
  // the filter below.
  engine::Event<>::Handler late = [this] { journal.Add("late once"); };
  system->AddOnceTransitionStart([this] { journal.Add("once start"); });
  system->AddOnTransitionStart([this] { journal.Add("every start"); });
  system->AddOnceTransitionStart([this, late] {
    journal.Add("once start adds");
    system->AddOnceTransitionStart(late);  // emptied with the list it was added to
  });
  system->AddOnceTransitionInterval([this] { journal.Add("once interval"); });
  system->AddOnceTransitionEnd([this] { journal.Add("once end"); });
  system->ExecuteTransition<TitleScene>();
  FramesUntilIdle();
  system->ExecuteTransition<StageScene>();
  FramesUntilIdle();
  // Only the handlers' own lines hold a lowercase "start" or "once", so the scene hooks drop out
  // here.
  std::vector<std::string> events;
  for (const auto& line : Take())
    if (line.find("start") != std::string::npos || line.find("once") != std::string::npos) events.push_back(line);
  // The persistent start handler was added after the first one-shot and still runs first. The
  // title's transition takes frames 1 and 2, so the stage's start falls in frame 3, where no
  // one-shot is left.
  EXPECT_THAT(events, ElementsAre("1 every start", "1 once start", "1 once start adds", "2 once interval",
                                  "2 once end", "3 every start"));
}

TEST_F(SceneSystemTest, SceneLateUpdateNeverStepsATransition) {
  // With the driver off, stepping the world no longer reaches SceneUpdate, so the late updates
  // called by hand are all the system gets.
  director->FindComponent<SceneDriver>()->SetEnabled(false);
  system->ExecuteTransition<TitleScene>();
  for (int i = 0; i < 3; ++i) system->SceneLateUpdate();
  world.Step(0.0f);
  EXPECT_EQ(system->GetCurrentScene(), nullptr);
  EXPECT_TRUE(system->IsTransitionRunning());
  EXPECT_THAT(Take(), ElementsAre());
}

TEST_F(SceneSystemTest, WhileTheNewSceneLoadsNeitherSceneIsUpdated) {
  system->ExecuteTransition<TitleScene>();
  FramesUntilIdle();
  loader.SetFramesPerLoad(3);
  system->ExecuteTransition<StageScene>();
  Take();
  // With three frames per load the build is due in frame 5 after the request, so these four frames
  // end just before it.
  for (int i = 0; i < 4; ++i) Frame();  // start, then three frames of loading
  const auto lines = Take();
  // "Update" matches both SceneUpdate and SceneLateUpdate. The title has no update even in the
  // first frame, because without an in phase it is finalised there.
  EXPECT_THAT(lines, ::testing::Each(::testing::Not(HasSubstr("Update"))));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("built"))));
  Frame();
  EXPECT_THAT(Take(), ::testing::Contains(HasSubstr("Stage.SceneUpdate")));
}

// SceneFinalize called by a hook drops the transition at once: no remaining step runs, nothing is
// left half installed, and the memory the transition ran in stays valid until its step returns.
class SceneFinalizeFromHookTest : public SceneSystemTest, public ::testing::WithParamInterface<const char*> {};

// The action runs inside the named hook, so the system is finalised while its own transition step
// is still on the call stack.
TEST_P(SceneFinalizeFromHookTest, DropsTheTransitionWithoutItsRemainingSteps) {
  JournalEvents();
  system->ExecuteTransition<TitleScene>();
  FramesUntilIdle();
  Take();
  SceneScript::Current().on[GetParam()] = [this] { system->SceneFinalize(); };
  system->ExecuteTransition<StageScene>(std::make_shared<ScriptedEffect>(journal, 0, 0, 0));
  // Undisturbed, this transition would end in its second frame, so four frames leave room for any
  // step that wrongly survived.
  for (int i = 0; i < 4; ++i) Frame();
  const auto lines = Take();
  // Proves the hook was reached; without it the checks for missing lines could pass on a
  // transition that never got that far.
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr(GetParam())));
  EXPECT_FALSE(system->IsTransitionRunning());
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("event.End"))));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("OnFinishTransition"))));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("SceneUpdate"))));
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
  // The system works again after it is initialised.
  SceneScript::Current().on.clear();
  // The action was cleared first, or a hook of the stage would drop this transition as well.
  system->SceneInitialize();
  system->ExecuteTransition<StageScene>();
  FramesUntilIdle();
  ASSERT_NE(system->GetCurrentScene(), nullptr);
  EXPECT_TRUE(system->GetCurrentScene()->IsActive());
}

// The first two hooks belong to the old scene and the rest to the new one, so the drop is tried
// before the load, as it is about to begin, and after the build.
INSTANTIATE_TEST_SUITE_P(Hooks, SceneFinalizeFromHookTest,
                         ::testing::Values("Title.SceneFinalize", "Title.OnFinishFinalization", "Stage.GetScenePath",
                                           "Stage.SceneInitialize", "Stage.SceneInitializeAsync",
                                           "Stage.SceneAfterInitializeAsync"));

// A transition dropped before its engine scene is built takes the load with it: the scene is never
// built, the engine scene that was there stays, and the next transition's load does not queue behind
// the dropped one (it takes as long as any).
class SceneFinalizeBeforeTheBuildTest : public SceneSystemTest, public ::testing::WithParamInterface<int> {};

// With three frames per load a transition without effect steps takes 1 + 1 + 3 = 5 frames, which
// is the value `undisturbed` gets.
TEST_P(SceneFinalizeBeforeTheBuildTest, WithdrawsTheEngineLoad) {
  loader.SetFramesPerLoad(3);
  system->ExecuteTransition<TitleScene>();
  FramesUntilIdle();
  const int undisturbed = frame;
  Take();
  const int frames_before_drop = GetParam();  // 0: from GetScenePath, before the load begins
  if (frames_before_drop == 0) SceneScript::Current().on["Stage.GetScenePath"] = [this] { system->SceneFinalize(); };
  system->ExecuteTransition<StageScene>();
  // The 0 case still needs one frame, since GetScenePath is called in the first update.
  for (int i = 0; i < std::max(frames_before_drop, 1); ++i) Frame();
  // In the 0 case the hook has already finalised the system, so this is a second call in a row.
  system->SceneFinalize();
  EXPECT_EQ(loader.PendingLoads(), 0u);
  // Six frames are more than a whole load needs, so a load still queued would show up as a "built"
  // line.
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_THAT(Take(), ::testing::Not(::testing::Contains(HasSubstr("built"))));
  EXPECT_EQ(loader.LoadedPath(), "scenes/title");
  EXPECT_TRUE(world.Find("titleRoot"));

  SceneScript::Current().on.clear();
  system->SceneInitialize();
  const int from = frame;
  system->ExecuteTransition<StageScene>();
  FramesUntilIdle();
  // A load left over from the dropped transition would run first and push this count above 5.
  EXPECT_EQ(frame - from, undisturbed);
  EXPECT_THAT(Take(), ::testing::Contains(HasSubstr("stage built")));
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
}

// The build is due in frame 5, so a drop after 1, 2 or 3 frames always comes before it.
INSTANTIATE_TEST_SUITE_P(Frames, SceneFinalizeBeforeTheBuildTest, ::testing::Values(0, 1, 2, 3));

// The end event fires in frame 2 ahead of the title's first SceneUpdate in that same call, so a
// finalise from the handler must prevent even that update.
TEST_F(SceneSystemTest, SceneFinalizeFromTheFinalEventsEndsCleanly) {
  system->AddOnTransitionEnd([this] { system->SceneFinalize(); });
  system->ExecuteTransition<TitleScene>();
  FramesUntilIdle();
  EXPECT_EQ(system->GetCurrentScene(), nullptr);
  Frame();
  EXPECT_THAT(Take(), ::testing::Not(::testing::Contains(HasSubstr("SceneUpdate"))));
}

TEST_F(SceneSystemTest, AThrowingHookEndsTheTransitionWithItsErrorLoggedAndTheNextRequestIsAccepted) {
  JournalEvents();
  // The hook journals before it throws, so its line still appears in frame 2, the frame of the
  // build.
  SceneScript::Current().throws_in = "Title.SceneInitializeAsync";
  system->ExecuteTransition<TitleScene>();
  Frame();
  Frame();
  EXPECT_FALSE(system->IsTransitionRunning()) << "cleared, or every later request would be dropped";
  const auto lines = Take();
  EXPECT_THAT(lines, ::testing::Contains("2 Title.SceneInitializeAsync"));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("event.End"))));
  // The prefix covers OnFinishInitialization, OnFinishFinalization and OnFinishTransition at once.
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("Title.OnFinish"))));
  const auto errors = log->Texts(engine::LogLevel::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("SceneSystem: the transition to "));
  // The message names the type, and TitleScene is only an alias of a JournalScene instance, so the
  // template's name is what can be matched.
  EXPECT_THAT(errors[0], HasSubstr("JournalScene"));
  EXPECT_THAT(errors[0], HasSubstr("ended early through an exception: Title.SceneInitializeAsync failed"));

  SceneScript::Current().throws_in.clear();
  system->ExecuteTransition<StageScene>();
  FramesUntilIdle();
  EXPECT_THAT(Take(), ::testing::Contains(HasSubstr("event.End")));
}

TEST_F(SceneSystemTest, AThrowingEffectOrHandlerEndsTheTransitionToo) {
  auto effect = std::make_shared<ScriptedEffect>(journal, 1, 0, 0);
  // The exception comes from the effect's routine at the start of its interval phase, after the in
  // phase has played its one step.
  effect->throws_in = "Interval";
  system->ExecuteTransition<TitleScene>(effect);
  FramesUntilIdle();
  EXPECT_THAT(log->Texts(engine::LogLevel::Error), ElementsAre(HasSubstr("effect failed")));
  system->AddOnTransitionStart([] { throw std::runtime_error("start handler failed"); });
  system->ExecuteTransition<StageScene>();
  FramesUntilIdle();
  // The log keeps the first error, so the list grows to two, one for each transition that failed.
  EXPECT_THAT(log->Texts(engine::LogLevel::Error), ElementsAre(HasSubstr("effect failed"), HasSubstr("start handler failed")));
  EXPECT_FALSE(system->IsTransitionRunning());
}

TEST_F(SceneSystemTest, AnEngineSceneThatFailsToLoadLeavesTheOldOneUnderTheNewSceneObject) {
  JournalEvents();
  // No engine scene has been loaded yet, so the warning has no path to name and uses its general
  // wording.
  system->ExecuteTransition<LostScene>();
  FramesUntilIdle();
  // A failed load costs no extra frame: the steps fall in frame 2, just as after a load that
  // works.
  EXPECT_THAT(Take(), ::testing::IsSupersetOf({"2 event.Interval", "2 Lost.OnFinishInitialization", "2 event.End"}));
  EXPECT_TRUE(log->Contains(engine::LogLevel::Error,
                            "The scene \"scenes/lost\" could not be loaded: no scene is registered under that path."));
  EXPECT_TRUE(log->Contains(engine::LogLevel::Warning,
                            "SceneSystem: the engine scene \"scenes/lost\" did not load; the transition goes on over "
                            "the engine scene that was there."));
  EXPECT_TRUE(system->GetCurrentScene()->IsActive());

  // From a loaded engine scene: it stays, and the new object is initialised and updated over it.
  system->ExecuteTransition<TitleScene>();
  FramesUntilIdle();
  system->ExecuteTransition<LostScene>();
  FramesUntilIdle();
  // One more frame, so that the lost scene is also seen updating after its transition has ended.
  Frame();
  const auto lines = Take();
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Lost.SceneUpdate")));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("title destroyed"))));
  EXPECT_TRUE(world.Find("titleRoot"));
  EXPECT_EQ(loader.LoadedPath(), "scenes/title");
  // This time an engine scene is loaded, so the warning names its path.
  EXPECT_TRUE(log->Contains(engine::LogLevel::Warning,
                            "SceneSystem: the engine scene \"scenes/lost\" did not load; the transition goes on over "
                            "\"scenes/title\"."));
}

TEST_F(SceneSystemTest, ASystemThatIsNotKeptDiesWithTheOldSceneAndNothingTouchesItAfterwards) {
  // The system on an entity of the running scene; the director that steps it is kept.
  SceneSystem::ResetForTests();
  // Not passed to KeepAcrossLoads, unlike the director, so the title's load destroys this entity
  // and the system on it.
  const auto doomed = world.CreateEntity("SceneSystemHost");
  const auto mortal = doomed->Add<SceneSystem>();
  mortal->SceneInitialize();
  // The driver outlives the system and tests its Ref each frame, so later frames skip the calls
  // once the system is gone.
  director->FindComponent<SceneDriver>()->system = mortal;
  mortal->AddOnTransitionEnd([this] { journal.Add("never"); });
  mortal->ExecuteTransition<TitleScene>();
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_FALSE(mortal) << "destroyed by the load it started";
  EXPECT_FALSE(SceneSystem::GetInstance());
  // The journal stops at the build: the system dies there, so the interval, the title's
  // initialisation and the end handler never run.
  EXPECT_THAT(Take(), ElementsAre("1 Title.GetScenePath", "2 title built"));
  EXPECT_EQ(SceneScript::Current().made["Title"], 1);
}

}  // namespace
}  // namespace vemlo::testing
