#pragma once
// The command line of the game executable: the settings of the session it runs, and --help.

#include <stdexcept>
#include <string>
#include <vector>

#include "showcase/play/SessionOptions.h"

namespace game::app {

// Each option sets the session setting of its name: --stage N, --data DIR, --frames MAX, --seed S,
// --snapshot DIR, --every K, --snapshot-width W; --autoplay or --idle set the mode.
struct Options : showcase::SessionOptions {
  bool help = false;
};

// A command line that cannot be run; its text says why.
class CommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommandLine {
 public:
  CommandLine() = delete;

  // The options of `arguments` (without the program name); a CommandLineError on anything unknown,
  // missing, out of range or given twice.
  [[nodiscard]] static Options Parse(const std::vector<std::string>& arguments);
  [[nodiscard]] static std::string Usage();
};

}  // namespace game::app
