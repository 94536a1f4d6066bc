#pragma once
// `vemlo-demo scenes`: the scene system, the touch tracker and the data-driven state machine driven
// together by a director that is kept across scene loads. Its flow (app/demo/content/flows/scenes.json)
// goes Title -> Stage on a touch on the title's NEXT button or after 3 s, and Stage -> Title on a
// touch on the stage's field; entering a state asks the scene system for that state's scene. The
// touches are scripted; the journal tells the states, the transitions with their load progress and
// the touches by region. Each transition is covered by a curtain, a full-screen panel kept across
// loads that an in/out effect slides over the screen and off it in 0.5 s each.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vemlo::demo {

struct ScenesDemoOptions {
  int frames = 600;                                  // --frames N
  std::optional<std::filesystem::path> snapshotDir;  // --snapshot DIR: PNG pictures of frames
  int every = 30;                                    // --every K: one picture every K frames and the last
  std::filesystem::path content;                     // the demo's content folder
};

// The options of `args`; std::invalid_argument with a message on anything unknown or out of range.
[[nodiscard]] ScenesDemoOptions ParseScenesDemoOptions(const std::vector<std::string>& args);

// Runs the demo, writing its journal to `journal`; 0 when the run went as scripted.
int RunScenesDemo(const ScenesDemoOptions& options, std::ostream& journal);

}  // namespace vemlo::demo
