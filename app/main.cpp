// giftbox: the game, headless. A scripted player plays a stage from the home screen to its end
// through the engine's real frame loop, and the run is told as a journal on standard output.

#include <exception>
#include <iostream>
#include <string>

#include "app/CommandLine.h"
#include "engine/Errors.h"
#include "showcase/play/GameSession.h"

int main(int argc, char** argv) {
  using game::app::CommandLine;
  using game::app::Options;
  using namespace game::showcase;
  Options options;
  auto line = CommandLine::Line(options);
  if (const auto exit = vemlo::cli::Read(line, argc, argv)) return *exit;
  try {
    // The folders the run writes in, before the play: a stage played to its end whose win then
    // cannot be saved is a whole run lost.
    if (options.dataDir) vemlo::cli::MakeFolder("--data", *options.dataDir);
    if (options.snapshotDir) vemlo::cli::MakeFolder("--snapshot", *options.snapshotDir);
  } catch (const vemlo::cli::FolderError& error) {
    std::cerr << "giftbox: " << error.what() << "\n";
    return 1;
  }
  try {
    GameSession session(options, &std::cout);
    const SessionResult result = session.Run();
    // Where the pictures went, once the run is over.
    const auto tellSnapshots = [&] {
      if (options.snapshotDir)
        std::cout << "snapshots: " << result.snapshots << " PNG pictures in " << *options.snapshotDir << std::endl;
    };
    if (!result.ended) {
      tellSnapshots();
      std::cerr << "giftbox: no result after " << result.frames << " frames\n";
      return 1;
    }
    std::cout << result.Line() << std::endl;
    tellSnapshots();
    if (!result.saveError.empty()) {
      std::cerr << "giftbox: " << result.saveError << "\n";
      return 1;
    }
    if (result.engineErrors > 0) {
      std::cerr << "giftbox: the engine logged " << result.engineErrors << " error(s) during the run\n";
      return 1;
    }
    return 0;
  } catch (const SceneContentError& error) {
    std::cerr << "giftbox: the scene is incomplete:\n" << error.what();
    return 3;
  } catch (const std::exception& error) {
    std::cerr << "giftbox: " << error.what() << "\n";
    return 4;
  }
}
