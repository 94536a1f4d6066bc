#include "app/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>
#include <limits>
#include <system_error>

namespace game::app {
namespace {

// An optional minus sign and digits: a whole number, whatever its size.
bool IsWholeNumber(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <class T>
T Number(const std::string& option, const std::string& text, T min, T max) {
  const auto outOfRange = [&] {
    return CommandLineError(option + " must be between " + std::to_string(min) + " and " + std::to_string(max) +
                            ", not " + text);
  };
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc() && ptr == end) {
    if (value < min || value > max) throw outOfRange();
    return value;
  }
  // A whole number the type cannot hold (too large, or below 0 for a count) is out of range too.
  if (IsWholeNumber(text)) throw outOfRange();
  throw CommandLineError(option + " needs a whole number, not \"" + text + "\"");
}

}  // namespace

std::string CommandLine::Usage() {
  return "usage: giftbox [--autoplay | --idle] [--stage N] [--data DIR] [--frames MAX] [--seed S]\n"
         "               [--snapshot DIR [--every K] [--snapshot-width W]]\n"
         "  --autoplay        a scripted player starts the stage and fills the boxes (the default)\n"
         "  --idle            the player starts the stage and then does nothing, so the countdown runs out\n"
         "  --stage N         play stage N instead of the saved stage; the saved stage changes only at a win,\n"
         "                    which saves N + 1 even when the stage saved before was higher\n"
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
  std::set<std::string, std::less<>> given;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // A second value would silently win over the first: say so instead of guessing which was meant.
    const std::string name = option == "-h" ? "--help" : option;
    if (name.rfind("--", 0) == 0 && !given.insert(name).second)
      throw CommandLineError(option + " is given more than once");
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
