// The scenes demo end to end through the real frame loop: its journal, its pictures and its
// command line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/demo/PngPicture.h"
#include "app/demo/ScenesDemo.h"
#include "engine/Log.h"

namespace vemlo::demo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The journal's frame lines ("f0012  kind  ...") that contain `with`.
std::vector<std::string> Lines(const std::string& text, const std::string& with) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("f0") && line.find(with) != std::string::npos) lines.push_back(line);
  return lines;
}

TEST(ScenesDemo, TheScriptedRunGoesTitleStageTitleStageWithEveryLoadReported) {
  const auto log = engine::Log::Capture();
  std::random_device seed;
  const auto folder = std::filesystem::temp_directory_path() / ("scenes_demo_" + std::to_string(seed()));
  auto options = ParseScenesDemoOptions({"--snapshot", folder.string(), "--every", "100"});
  std::ostringstream journal;
  ASSERT_EQ(RunScenesDemo(options, journal), 0);
  const std::string text = journal.str();

  // The title's 3 s count from when the curtain has left it (at 338), not from the state's entry.
  EXPECT_THAT(Lines(text, "  state  "),
              ElementsAre("f0001  state  enter Title (touch NEXT, or wait 3 s)", "f0069  state  the title shows: its 3 s start",
                          "f0120  state  leave Title", "f0120  state  enter Stage (touch the field to go back)",
                          "f0270  state  leave Stage", "f0270  state  enter Title (touch NEXT, or wait 3 s)",
                          "f0338  state  the title shows: its 3 s start", "f0520  state  leave Title",
                          "f0520  state  enter Stage (touch the field to go back)"));
  // Touches keep the region they began in: the stage finger lifts over the title as GAME.
  EXPECT_THAT(Lines(text, "  touch  "),
              ElementsAre("f0090  touch  GAME finger 0 down at (200, 1500)", "f0092  touch  GAME finger 0 up at (200, 1500)",
                          "f0120  touch  UI finger 0 down at (540, 360)", "f0122  touch  UI finger 0 up at (540, 360)",
                          "f0270  touch  GAME finger 1 down at (540, 1200)",
                          "f0276  touch  GAME finger 1 up at (600, 1150)"));
  // Each transition: asked for on entry and started at once; the curtain slides over the screen for
  // its 30 frames (the in-clip's 30 updates and 3 more steps), the old scene goes, three frames of
  // loading, then the curtain slides off again.
  EXPECT_THAT(Lines(text, "'demo/stage'"),
              ElementsAre("f0152  scene  loading 'demo/stage' 0%", "f0153  scene  loading 'demo/stage' 30%",
                          "f0154  scene  loading 'demo/stage' 60%", "f0155  scene  loading 'demo/stage' 90%",
                          "f0156  scene  interval: 'demo/stage' loaded", "f0552  scene  loading 'demo/stage' 0%",
                          "f0553  scene  loading 'demo/stage' 30%", "f0554  scene  loading 'demo/stage' 60%",
                          "f0555  scene  loading 'demo/stage' 90%", "f0556  scene  interval: 'demo/stage' loaded"));
  EXPECT_THAT(Lines(text, "transition"),
              ElementsAre("f0001  scene  transition starts", "f0069  scene  transition ends",
                          "f0120  scene  transition starts", "f0188  scene  transition ends",
                          "f0270  scene  transition starts", "f0338  scene  transition ends",
                          "f0520  scene  transition starts", "f0588  scene  transition ends"));
  EXPECT_THAT(Lines(text, "request"), ::testing::Each(::testing::Not(HasSubstr("waits"))));
  EXPECT_THAT(Lines(text, "TitleScene"), ::testing::Contains("f0152  scene  TitleScene finalised"));
  EXPECT_THAT(text, ::testing::EndsWith("done: 600 frames, 4 scene transitions, state Stage, scene 'demo/stage'\n"));
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), 0u);

  for (const char* name : {"frame_000100.png", "frame_000500.png", "frame_000600.png"})
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(folder / "frame_000050.png"));
  std::filesystem::remove_all(folder);
  engine::Log::Reset();
}

TEST(ScenesDemo, TheCurtainCoversTheScreenWhileTheSceneSwitches) {
  const auto log = engine::Log::Capture();
  std::random_device seed;
  const auto folder = std::filesystem::temp_directory_path() / ("scenes_curtain_" + std::to_string(seed()));
  auto options = ParseScenesDemoOptions({"--frames", "200", "--snapshot", folder.string(), "--every", "10"});
  std::ostringstream journal;
  ASSERT_EQ(RunScenesDemo(options, journal), 0);
  const auto centre = [&](int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", frame);
    const Picture picture = ReadPng(folder / name);
    EXPECT_EQ(picture.width, 270) << name;
    const std::uint8_t* p = picture.At(135, 150);  // below the label and above the NEXT button
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const std::vector<int> curtain{26, 20, 31};  // its panel's colour
  EXPECT_NE(centre(100), curtain) << "the title shows";
  EXPECT_EQ(centre(150), curtain) << "slid over the screen in the 30 frames since the request at 120";
  EXPECT_EQ(centre(160), curtain) << "the old scene goes and the new one loads behind it";
  EXPECT_NE(centre(200), curtain) << "slid off again: the stage shows";
  std::filesystem::remove_all(folder);
  engine::Log::Reset();
}

// A NEXT touch and a field touch by turns every 9 frames, so every transition has touches behind
// its curtain (and the machine has one to act on as soon as a transition ends).
std::vector<ScriptedTouch> TouchesAllAlong(int frames) {
  std::vector<ScriptedTouch> script;
  for (int f = 5, i = 0; f < frames; f += 9, ++i) {
    script.push_back({f, 'B', i % 2, i % 2 == 0 ? kScenesDemoNextButton : kScenesDemoField});
    script.push_back({f + 2, 'E', i % 2, {}});
  }
  return script;
}

std::string SceneOf(const std::string& state) { return state == "Title" ? "TitleScene" : "StageScene"; }
std::string PathOf(const std::string& scene) { return scene == "TitleScene" ? "demo/title" : "demo/stage"; }

// Touches during transitions either never reach the machine (the default), or reach it and the
// state's scene follows when the transition ends. Either way, whenever no transition runs, the scene
// shown and the engine scene loaded are those of the machine's state.
class ScenesDemoInStepTest : public ::testing::TestWithParam<bool> {};

TEST_P(ScenesDemoInStepTest, StateAndSceneAgreeAfterEveryTransitionWithTouchesInsideEach) {
  const bool through = GetParam();
  const auto log = engine::Log::Capture();
  auto options = ParseScenesDemoOptions({"--frames", "900"});
  options.script = TouchesAllAlong(options.frames);
  options.touchesDuringTransitions = through;
  std::vector<ScenesDemoFrame> frames;
  options.watch = [&](const ScenesDemoFrame& f) { frames.push_back(f); };
  std::ostringstream journal;
  ASSERT_EQ(RunScenesDemo(options, journal), 0);
  ASSERT_EQ(frames.size(), 900u);

  int transitions = 0, with_touches = 0, state_changes_inside = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const ScenesDemoFrame& f = frames[i];
    SCOPED_TRACE("frame " + std::to_string(f.frame) + ", state " + f.state + ", scene " + f.scene);
    if (!f.transitioning) {
      EXPECT_EQ(f.scene, SceneOf(f.state));
      EXPECT_EQ(f.loadedPath, PathOf(f.scene));
      continue;
    }
    if (i > 0 && frames[i - 1].transitioning) {
      state_changes_inside += f.state != frames[i - 1].state;
      continue;
    }
    // The first frame of a transition: did a touch begin while it ran?
    ++transitions;
    std::size_t end = i;
    while (end < frames.size() && frames[end].transitioning) ++end;
    for (const ScriptedTouch& touch : options.script)
      if (touch.kind == 'B' && touch.frame > f.frame && touch.frame <= static_cast<int>(end)) {
        ++with_touches;
        break;
      }
  }
  EXPECT_GE(transitions, 6);
  EXPECT_EQ(with_touches, transitions) << "a touch inside every transition";
  if (through)
    EXPECT_GT(state_changes_inside, 0) << "touches moved the machine behind the curtain";
  else
    EXPECT_EQ(state_changes_inside, 0);

  // No engine scene is loaded over itself: the loads go title, stage, title, ...
  const auto loads = Lines(journal.str(), "interval:");
  for (std::size_t i = 0; i < loads.size(); ++i)
    EXPECT_THAT(loads[i], HasSubstr(i % 2 == 0 ? "'demo/title' loaded" : "'demo/stage' loaded")) << i;
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), 0u);
  if (through) {
    EXPECT_THAT(journal.str(), HasSubstr("request waits for the running transition"));
  } else {
    EXPECT_THAT(journal.str(), HasSubstr(", ignored: a transition runs"));
    EXPECT_THAT(journal.str(), ::testing::Not(HasSubstr("request waits")));
  }
  engine::Log::Reset();
}

INSTANTIATE_TEST_SUITE_P(Touches, ScenesDemoInStepTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ReachTheMachine" : "AreIgnored"; });

TEST(ScenesDemo, RefusesCommandLinesItCannotRun) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--frames"}, {"--frames", "0"}, {"--frames", "12x"}, {"--every", "5"}, {"--snapshot"}, {"--fast"}}) {
    EXPECT_THROW((void)ParseScenesDemoOptions(args), std::invalid_argument) << args.front();
  }
  const auto options = ParseScenesDemoOptions({"--frames", "9"});
  EXPECT_EQ(options.frames, 9);
  EXPECT_FALSE(options.snapshotDir);
}

}  // namespace
}  // namespace vemlo::demo
