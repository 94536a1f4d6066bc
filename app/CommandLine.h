#pragma once
// The command line of the game executable.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace game::app {

struct Options {
  enum class Mode { Autoplay, Idle };

  Mode mode = Mode::Autoplay;
  std::optional<int> stage;            // --stage N: start at N instead of the saved stage
  std::optional<std::string> dataDir;  // --data DIR: where the preference store lives (else in memory)
  std::int64_t maxFrames = 6000;       // --frames MAX: give up after this many frames
  std::optional<std::uint64_t> seed;   // --seed S: the uniform random source's seed (else unseeded)
  std::optional<std::string> snapshotDir;  // --snapshot DIR: write frames as PNG pictures there
  int snapshotEvery = 30;                  // --every K: one picture every K frames
  int snapshotWidth = 270;                 // --snapshot-width W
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
  // missing or out of range.
  [[nodiscard]] static Options Parse(const std::vector<std::string>& arguments);
  [[nodiscard]] static std::string Usage();
};

}  // namespace game::app
