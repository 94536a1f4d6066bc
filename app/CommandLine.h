#pragma once
// The command line of the game executable: the settings of the session it runs, and --help.

#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "showcase/play/SessionOptions.h"

namespace game::app {

// Each option sets the session setting of its name: --stage N, --data DIR, --frames MAX, --seed S,
// --snapshot DIR, --every K, --snapshot-width W; --autoplay or --idle set the mode.
struct Options : showcase::SessionOptions {
  bool help = false;
  bool autoplay = false;  // as given; `mode` is what they make
  bool idle = false;
};

class CommandLine {
 public:
  CommandLine() = delete;

  // giftbox's line, bound to `options`.
  [[nodiscard]] static vemlo::cli::CommandLine Line(Options& options);
  // The options of `arguments` (without the program name), `help` set for --help; a
  // vemlo::cli::UsageError on anything unknown, missing, out of range or given twice.
  [[nodiscard]] static Options Parse(const std::vector<std::string>& arguments);
  [[nodiscard]] static std::string Usage();
};

}  // namespace game::app
