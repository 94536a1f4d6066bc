// Scenes by path: what each frame of a load reports, what the load builds and destroys and when,
// roots kept across loads, and loads that fail.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/WorldTestSupport.h"
#include "engine/scene/SceneLoader.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The loader is a service of the fixture's world, which the base class builds first; loads advance
// only when a test steps that world.
class SceneLoaderTest : public WorldTest {
 protected:
  SceneLoaderTest() : scenes(world.Service<SceneLoader>()) {}

  // A scene of one root entity named `root` with a journaling probe.
  void RegisterProbeScene(const std::string& path, const std::string& root) {
    // The builder runs later, inside World::Step, when this function has long returned. That is
    // why `root` is captured by value, while the journal is reached through the fixture, which
    // outlives the world's steps.
    scenes.Register(path, [this, root](World& w) { w.CreateEntity(root)->Add<Probe>(journal, root); });
  }
  std::vector<std::string> RootNames() const {
    std::vector<std::string> names;
    for (const auto& root : world.RootEntities()) names.push_back(root->Name());
    return names;
  }

  SceneLoader& scenes;
};

// A load of `frames` frames needs one step more to be built, so `progress` holds frames + 1
// values.
struct ProgressCase {
  int frames;
  std::vector<float> progress;  // after each step, the last one done
};

class SceneLoadProgressTest : public SceneLoaderTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(SceneLoadProgressTest, RisesTowardsNineTenthsThenIsBuiltAndDone) {
  const ProgressCase& c = GetParam();
  RegisterProbeScene("scenes/next", "Next");
  scenes.SetFramesPerLoad(c.frames);
  const auto load = scenes.StartLoad("scenes/next");
  EXPECT_FALSE(load->IsDone()) << "never done in the call that starts it";
  EXPECT_EQ(load->Progress(), 0.0f);

  std::vector<float> seen;
  for (std::size_t step = 0; step < c.progress.size(); ++step) {
    EXPECT_FALSE(load->IsDone());
    // Looked at before each step, so a scene built during the waiting frames would be caught.
    EXPECT_THAT(RootNames(), ::testing::Not(::testing::Contains("Next"))) << "built only when it is done";
    world.Step(1.0f / 60.0f);
    seen.push_back(load->Progress());
  }
  // Compared with a float tolerance, since thirds of 0.9 need not come out exactly.
  EXPECT_THAT(seen, ::testing::Pointwise(::testing::FloatEq(), c.progress));
  EXPECT_TRUE(load->IsDone());
  EXPECT_FALSE(load->Failed());
  EXPECT_EQ(load->Error(), "");
  EXPECT_THAT(RootNames(), ElementsAre("Next"));
  EXPECT_EQ(scenes.LoadedPath(), "scenes/next");
  EXPECT_EQ(scenes.PendingLoads(), 0u);
}

// The waiting frames share 0.9 evenly and the building step jumps to 1. Three frames give 0.3,
// 0.6, 0.9 and then 1; with none, the first step already builds the scene.
INSTANTIATE_TEST_SUITE_P(Frames, SceneLoadProgressTest,
                         ::testing::Values(ProgressCase{0, {1.0f}}, ProgressCase{1, {0.9f, 1.0f}},
                                           ProgressCase{3, {0.3f, 0.6f, 0.9f, 1.0f}}));

TEST_F(SceneLoaderTest, TheNewSceneStartsInTheFrameThatBuildsItAndTheOldOneIsDestroyedThen) {
  world.CreateEntity("Old")->Add<Probe>(journal, "Old");
  RegisterProbeScene("scenes/next", "New");
  // Takes "Old" through its creation and first frame, so that after the clearing the journal holds
  // only what the load causes.
  world.Step(0.0f);
  journal.Clear();

  const auto load = scenes.StartLoad("scenes/next");
  world.Step(0.0f);
  ASSERT_TRUE(load->IsDone());
  // Built first (creation hooks), then the old scene goes, then the frame goes on with the new one.
  EXPECT_THAT(journal.lines, ElementsAre("New.Created", "New.Enabled", "Old.Disabled", "Old.Destroyed",
                                         "New.FirstFrame", "New.Frame", "New.LateFrame"));
  EXPECT_THAT(RootNames(), ElementsAre("New"));
}

TEST_F(SceneLoaderTest, KeptRootsAndTheirChildrenLiveOnWhileTheRestOfTheOldSceneGoes) {
  const auto kept = world.CreateEntity("Director");
  kept->Add<Probe>(journal, "Director");
  world.CreateEntity("Child", kept)->Add<Probe>(journal, "Child");
  world.CreateEntity("Stage")->Add<Probe>(journal, "Stage");
  scenes.KeepAcrossLoads(kept);
  scenes.KeepAcrossLoads(kept);  // twice is harmless
  EXPECT_TRUE(scenes.IsKeptAcrossLoads(kept));
  RegisterProbeScene("scenes/a", "A");
  RegisterProbeScene("scenes/b", "B");
  world.Step(0.0f);
  journal.Clear();

  // Two loads, because the mark must last beyond the first one. The second also shows that "A",
  // which was not kept, goes like any other scene.
  scenes.StartLoad("scenes/a");
  world.Step(0.0f);
  scenes.StartLoad("scenes/b");
  world.Step(0.0f);
  EXPECT_THAT(RootNames(), ElementsAre("Director", "B"));
  EXPECT_TRUE(kept->Find("Child"));
  const auto& lines = journal.lines;
  EXPECT_THAT(lines, ::testing::Contains("Stage.Destroyed"));
  EXPECT_THAT(lines, ::testing::Contains("A.Destroyed"));
  // A probe writes its Disabled line before its Destroyed line, so without a "Dis" line the kept
  // root was not taken down.
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("Director.Dis"))));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("Child.Dis"))));
}

TEST_F(SceneLoaderTest, OnlyALiveRootOfTheSceneCanBeKept) {
  const auto root = world.CreateEntity("Root");
  const auto child = world.CreateEntity("Child", root);
  // A template is not part of the running scene, so there is nothing to carry from one scene to
  // the next.
  const auto prefab = world.CreateTemplate("Prefab");
  const auto gone = world.CreateEntity("Gone");
  world.DestroyNow(gone);
  EXPECT_THROW(scenes.KeepAcrossLoads(child), ArgumentError);
  EXPECT_THROW(scenes.KeepAcrossLoads(prefab), ArgumentError);
  EXPECT_THROW(scenes.KeepAcrossLoads(gone), ArgumentError);
  EXPECT_THROW(scenes.KeepAcrossLoads(Ref<Entity>()), ArgumentError);
  try {
    // EXPECT_THROW does not show the message, so the call is repeated to check that it names the
    // entity by its path.
    scenes.KeepAcrossLoads(child);
  } catch (const ArgumentError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Root/Child"));
  }
  EXPECT_FALSE(scenes.IsKeptAcrossLoads(child));
}

TEST_F(SceneLoaderTest, AFailingBuilderLeavesTheRunningSceneAndDestroysWhatItMade) {
  world.CreateEntity("Old")->Add<Probe>(journal, "Old");
  // Throws after it has already made an entity, so the loader has something half built to clear
  // away.
  scenes.Register("scenes/broken", [this](World& w) {
    w.CreateEntity("Half")->Add<Probe>(journal, "Half");
    throw std::runtime_error("no floor");
  });
  world.Step(0.0f);
  journal.Clear();

  const auto load = scenes.StartLoad("scenes/broken");
  world.Step(0.0f);
  ASSERT_TRUE(load->IsDone());
  EXPECT_TRUE(load->Failed());
  // Progress reaches 1 for a failed load too: it tells that the load is over, not that it worked.
  // Callers have to ask Failed().
  EXPECT_EQ(load->Progress(), 1.0f);
  EXPECT_EQ(load->Error(), "The scene \"scenes/broken\" could not be loaded: its builder failed: no floor");
  EXPECT_TRUE(log->Contains(LogLevel::Error, load->Error()));
  // "Half" is created and destroyed within the step, then "Old" goes on with its usual frame. It
  // has no FirstFrame line because that ran in the step before the clearing.
  EXPECT_THAT(journal.lines, ElementsAre("Half.Created", "Half.Enabled", "Half.Disabled", "Half.Destroyed", "Old.Frame",
                                         "Old.LateFrame"));
  EXPECT_THAT(RootNames(), ElementsAre("Old"));
  // No load has succeeded yet, so the path is still empty.
  EXPECT_EQ(scenes.LoadedPath(), "");
}

struct BadPathCase {
  std::string path;
  std::string error;
};

class SceneBadPathTest : public SceneLoaderTest, public ::testing::WithParamInterface<BadPathCase> {};

TEST_P(SceneBadPathTest, FailsInItsTurnWithTheRunningSceneKept) {
  world.CreateEntity("Old");
  // With one waiting frame the failure must come in the second step, which shows that a bad path
  // is not reported early.
  scenes.SetFramesPerLoad(1);
  const auto load = scenes.StartLoad(GetParam().path);
  world.Step(0.0f);
  EXPECT_FALSE(load->IsDone()) << "a bad path waits its turn like any load";
  world.Step(0.0f);
  ASSERT_TRUE(load->IsDone());
  EXPECT_EQ(load->Error(), GetParam().error);
  EXPECT_TRUE(log->Contains(LogLevel::Error, GetParam().error));
  EXPECT_THAT(RootNames(), ElementsAre("Old"));
}

// Three separate reasons: no path at all, a well-formed path without a builder, and a path that
// breaks the rules for asset paths, whose own message is passed on.
INSTANTIATE_TEST_SUITE_P(
    Paths, SceneBadPathTest,
    ::testing::Values(
        BadPathCase{"", "A scene could not be loaded: its path is empty."},
        BadPathCase{"scenes/none", "The scene \"scenes/none\" could not be loaded: no scene is registered under that path."},
        BadPathCase{"../scenes/a",
                    "A scene could not be loaded: The data asset path '../scenes/a' is refused: it has a '.' or '..' segment."}));

TEST_F(SceneLoaderTest, LoadsRunOneAtATimeInTheOrderAskedFor) {
  RegisterProbeScene("scenes/a", "A");
  RegisterProbeScene("scenes/b.json", "B");  // one path with or without the extension
  EXPECT_TRUE(scenes.IsRegistered("scenes/b"));
  // A malformed path is answered with false here, not with an error.
  EXPECT_FALSE(scenes.IsRegistered("../b"));
  EXPECT_EQ(scenes.LoadUnderWay(), nullptr);
  const auto a = scenes.StartLoad("scenes/a");
  const auto b = scenes.StartLoad("scenes/b");
  EXPECT_EQ(scenes.PendingLoads(), 2u);
  // The load at the head of the queue counts as under way even before the first step.
  EXPECT_EQ(scenes.LoadUnderWay(), a);
  // With no waiting frames set, a step finishes exactly one load; the second stays queued though
  // it would need no waiting either.
  world.Step(0.0f);
  EXPECT_TRUE(a->IsDone());
  EXPECT_FALSE(b->IsDone());
  EXPECT_EQ(scenes.LoadUnderWay(), b);
  EXPECT_THAT(RootNames(), ElementsAre("A"));
  world.Step(0.0f);
  EXPECT_TRUE(b->IsDone());
  EXPECT_THAT(RootNames(), ElementsAre("B"));
  EXPECT_EQ(scenes.LoadedPath(), "scenes/b");
}

TEST_F(SceneLoaderTest, AWithdrawnLoadBuildsNothingAndTheNextTakesItsTurn) {
  world.CreateEntity("Old")->Add<Probe>(journal, "Old");
  RegisterProbeScene("scenes/a", "A");
  RegisterProbeScene("scenes/b", "B");
  scenes.SetFramesPerLoad(3);
  const auto a = scenes.StartLoad("scenes/a");
  const auto b = scenes.StartLoad("scenes/b");
  // Uses up one of the three waiting frames of "a"; that frame must not count for "b".
  world.Step(0.0f);  // a is under way
  EXPECT_TRUE(scenes.Withdraw(a));
  EXPECT_TRUE(a->IsDone());
  EXPECT_EQ(a->Error(), "The load of the scene 'scenes/a' was withdrawn before it was built.");
  // A withdrawn load is done and carries an error text, but it was asked for, so nothing is logged
  // as an error.
  EXPECT_EQ(log->Count(LogLevel::Error), 0u);
  EXPECT_EQ(scenes.LoadUnderWay(), b);
  EXPECT_FALSE(scenes.Withdraw(a)) << "done already";
  // "b" starts from zero once it is at the head: three steps of waiting, and the fourth builds it.
  for (int i = 0; i < 3; ++i) world.Step(0.0f);  // b's three frames of loading, as if alone
  EXPECT_FALSE(b->IsDone());
  world.Step(0.0f);
  EXPECT_TRUE(b->IsDone());
  EXPECT_FALSE(b->Failed());
  EXPECT_THAT(RootNames(), ElementsAre("B"));
  // The builder of "a" never ran, so its probe left no line at all.
  EXPECT_THAT(journal.lines, ::testing::Not(::testing::Contains(HasSubstr("A."))));
  EXPECT_FALSE(scenes.Withdraw(b));
  EXPECT_FALSE(scenes.Withdraw(nullptr));
  EXPECT_EQ(scenes.LoadedPath(), "scenes/b");
}

TEST_F(SceneLoaderTest, ABuilderMayAskForTheNextLoadWhichWaitsItsTurn) {
  RegisterProbeScene("scenes/b", "B");
  scenes.Register("scenes/a", [this](World& w) {
    w.CreateEntity("A");
    // Called from inside a step, this only queues the load. The scene "A" therefore stands for a
    // whole step before "B" replaces it.
    scenes.StartLoad("scenes/b");
  });
  scenes.StartLoad("scenes/a");
  world.Step(0.0f);
  EXPECT_THAT(RootNames(), ElementsAre("A"));
  world.Step(0.0f);
  EXPECT_THAT(RootNames(), ElementsAre("B"));
}

TEST_F(SceneLoaderTest, RefusesBadRegistrationsAndFrameCounts) {
  EXPECT_THROW(scenes.Register("/abs", [](World&) {}), ArgumentError);
  EXPECT_THROW(scenes.Register("", [](World&) {}), ArgumentError);
  EXPECT_THROW(scenes.Register("scenes/a", nullptr), ArgumentNullError);
  EXPECT_THROW(scenes.SetFramesPerLoad(-1), ArgumentOutOfRangeError);
  // The refused -1 changed nothing: the count is still the 0 it starts with.
  EXPECT_EQ(scenes.FramesPerLoad(), 0);
}

}  // namespace
}  // namespace engine::testing
