/*
 * Declares the game executable's options as bindings to the fields of an Options object, so
 * parsing writes straight into the object that Parse returns. Parse and Usage both go through
 * Line, which keeps the accepted options and the help text the same.
 */
#include "app/CommandLine.h"

#include <limits>

namespace game::app {
namespace {

constexpr int kMaxInt = std::numeric_limits<int>::max();

}  // namespace

vemlo::cli::CommandLine CommandLine::Line(Options& o) {
  vemlo::cli::CommandLine line("giftbox",
                               "Plays one stage of the game headless: a scripted player acts through the engine's touches "
                               "from the home screen to the result, and the run is told as a journal on standard output.");
  // The value of o.autoplay is not read here when the mode is chosen; the flag is declared so that
  // it can be named and can exclude --idle.
  line.Flag("--autoplay", "a scripted player starts the stage and fills the boxes (the default)", o.autoplay).Excludes("--idle");
  line.Flag("--idle", "the player starts the stage and then does nothing, so the countdown runs out", o.idle);
  line.Number("--stage", "N",
              "play stage N instead of the saved stage; the saved stage changes only at a win, which saves N + 1 "
              "even when the stage saved before was higher",
              o.stage, 1, kMaxInt);
  line.Text("--data", "DIR", "keep the saved stage in DIR, made when missing (without it, nothing is saved)", o.dataDir);
  line.Number("--frames", "MAX", "stop after MAX frames of 1/60 s", o.maxFrames, std::int64_t{1},
              std::numeric_limits<std::int64_t>::max());
  line.Number("--seed", "S", "seed the random source that places the pieces, to repeat a run exactly", o.seed,
              std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max());
  line.Text("--snapshot", "DIR", "write frames as PNG pictures into DIR, made when missing", o.snapshotDir);
  line.Number("--every", "K", "one picture every K frames, and the last", o.snapshotEvery, 1, kMaxInt).Needs("--snapshot");
  line.Number("--snapshot-width", "W", "pictures W pixels wide", o.snapshotWidth, 16, 4096).Needs("--snapshot");
  // With neither flag given, o.idle is false and the mode is Autoplay. The lambda holds a
  // reference to o, so the options must outlive the returned line.
  line.Check([&o] { o.mode = o.idle ? Options::Mode::Idle : Options::Mode::Autoplay; });
  return line;
}

Options CommandLine::Parse(const std::vector<std::string>& arguments) {
  Options options;
  auto line = Line(options);
  // A false result from the parser means help was asked for, hence the negation.
  options.help = !line.Parse(arguments);
  return options;
}

std::string CommandLine::Usage() { return vemlo::cli::UsageOf<Options>(&Line); }

}  // namespace game::app
