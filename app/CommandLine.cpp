#include "app/CommandLine.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace game::app {
namespace {

template <class T>
T Number(const std::string& option, const std::string& text, T min, T max) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || ptr != end)
    throw CommandLineError(option + " needs a whole number, not \"" + text + "\"");
  if (value < min || value > max)
    throw CommandLineError(option + " must be between " + std::to_string(min) + " and " + std::to_string(max) +
                           ", not " + text);
  return value;
}

}  // namespace

std::string CommandLine::Usage() {
  return "usage: giftbox [--autoplay | --idle] [--stage N] [--data DIR] [--frames MAX] [--seed S]\n"
         "               [--snapshot DIR [--every K] [--snapshot-width W]]\n"
         "  --autoplay        a scripted player starts the stage and fills the boxes (the default)\n"
         "  --idle            the player starts the stage and then does nothing, so the countdown runs out\n"
         "  --stage N         play stage N instead of the saved stage (the saved stage changes only at a win)\n"
         "  --data DIR        keep the saved stage in DIR (without it, nothing is saved)\n"
         "  --frames MAX      stop after MAX frames of 1/60 s (default 6000)\n"
         "  --seed S          seed the random source that places the pieces, to repeat a run exactly\n"
         "  --snapshot DIR    write frames as PNG pictures into DIR\n"
         "  --every K         one picture every K frames (default 30)\n"
         "  --snapshot-width W  pictures W pixels wide (default 270)\n";
}

Options CommandLine::Parse(const std::vector<std::string>& arguments) {
  Options options;
  bool autoplay = false;
  bool idle = false;
  bool every = false;
  bool width = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw CommandLineError(option + " needs a value");
      return arguments[++i];
    };
    if (option == "--autoplay") {
      autoplay = true;
    } else if (option == "--idle") {
      idle = true;
    } else if (option == "--stage") {
      options.stage = Number<int>(option, value(), 1, std::numeric_limits<int>::max());
    } else if (option == "--data") {
      options.dataDir = value();
      if (options.dataDir->empty()) throw CommandLineError("--data needs a folder");
    } else if (option == "--frames") {
      options.maxFrames = Number<std::int64_t>(option, value(), 1, std::numeric_limits<std::int64_t>::max());
    } else if (option == "--seed") {
      options.seed = Number<std::uint64_t>(option, value(), 0, std::numeric_limits<std::uint64_t>::max());
    } else if (option == "--snapshot") {
      options.snapshotDir = value();
      if (options.snapshotDir->empty()) throw CommandLineError("--snapshot needs a folder");
    } else if (option == "--every") {
      options.snapshotEvery = Number<int>(option, value(), 1, std::numeric_limits<int>::max());
      every = true;
    } else if (option == "--snapshot-width") {
      options.snapshotWidth = Number<int>(option, value(), 16, 4096);
      width = true;
    } else if (option == "--help" || option == "-h") {
      options.help = true;
    } else {
      throw CommandLineError("unknown argument \"" + option + "\"");
    }
  }
  if (autoplay && idle) throw CommandLineError("--autoplay and --idle cannot be used together");
  if ((every || width) && !options.snapshotDir) throw CommandLineError("--every and --snapshot-width need --snapshot DIR");
  options.mode = idle ? Options::Mode::Idle : Options::Mode::Autoplay;
  return options;
}

}  // namespace game::app
