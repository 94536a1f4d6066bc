#pragma once
// `vemlo-demo scenes`: the scene system, the touch tracker and the data-driven state machine driven
// together by a director that is kept across scene loads. Its flow (app/demo/content/flows/scenes.json)
// goes Title -> Stage on a touch on the title's NEXT button or after 3 s on the title, and
// Stage -> Title on a touch on the stage's field; entering a state asks the scene system for that
// state's scene. The touches are scripted; the journal tells the states, the transitions with their
// load progress and the touches by region. Each transition is covered by a curtain, a full-screen
// panel kept across loads that an in/out effect slides over the screen and off it in 0.5 s each.
//
// The machine and the screen stay in step: touches are ignored while a transition runs (the curtain
// is over the screen or on its way), a state entered meanwhile has its scene asked for when the
// transition ends, and the title's 3 s count from when the curtain has left it.

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "engine/math/Vector2.h"

namespace vemlo::demo {

// What the scripted finger does in one frame.
struct ScriptedTouch {
  int frame;
  char kind;  // 'B'egin, 'M'ove, 'E'nd
  int finger;
  engine::Vector2 at;  // screen pixels, for 'B' and 'M'
};

// The demo as one frame left it, for whoever watches a run.
struct ScenesDemoFrame {
  int frame;
  std::string state;       // the machine's current state
  std::string scene;       // the scene object shown: "TitleScene", "StageScene", or empty
  bool transitioning;      // a scene transition runs
  std::string loadedPath;  // the engine scene loaded last
};

struct ScenesDemoOptions {
  int frames = 600;                                  // --frames N
  std::optional<std::filesystem::path> snapshotDir;  // --snapshot DIR: PNG pictures of frames
  int every = 30;                                    // --every K: one picture every K frames and the last
  std::filesystem::path content;                     // the demo's content folder
  std::vector<ScriptedTouch> script = DefaultScript();
  std::function<void(const ScenesDemoFrame&)> watch;  // called after every frame
  // Lets touches reach the machine while a transition runs, as a screen without a curtain would:
  // the state's scene is then asked for when the transition ends.
  bool touchesDuringTransitions = false;

  // NEXT, then the field, then 3 s on the title: each touch once the curtain has opened.
  [[nodiscard]] static std::vector<ScriptedTouch> DefaultScript();
};

// The title's NEXT button and the stage's field, in screen pixels.
inline constexpr engine::Vector2 kScenesDemoNextButton{540, 360};
inline constexpr engine::Vector2 kScenesDemoField{540, 1200};

// The demo's options on `line`: --frames, --snapshot, --every.
void DeclareScenesDemo(cli::CommandLine& line, ScenesDemoOptions& options);
// The options of `args`; a cli::UsageError (an std::invalid_argument) that says what is wrong with
// anything unknown or out of range.
[[nodiscard]] ScenesDemoOptions ParseScenesDemoOptions(const std::vector<std::string>& args);

// Runs the demo, writing its journal to `journal`; 0 when the run went as scripted.
int RunScenesDemo(const ScenesDemoOptions& options, std::ostream& journal);

}  // namespace vemlo::demo
