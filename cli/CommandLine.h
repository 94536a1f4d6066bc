#pragma once
// The one command-line convention of every program in this tree, on CLI11:
//   - `--help` (or `-h`) prints the usage on standard output and exits 0;
//   - the usage says what the program does and what each option does;
//   - a command line that cannot be run is refused with one line, "PROGRAM: what was refused", and
//     the usage, on standard error, exit 2: an unknown option, an option without its value or given
//     twice, a number that is not whole or out of its range, a needed option missing, an option
//     without the one it needs, two options that exclude each other;
//   - numbers are read whole, in decimal, within their range: "12abc", "-1" for a count, "0x10" and
//     anything past the type's range are refused, never read as something else.
//
// A program declares each option in one line, bound to where its value goes:
//
//   cli::CommandLine line("giftbox", "plays one stage headless");
//   line.Number("--stage", "N", "play stage N instead of the saved one", options.stage, 1, kMaxInt);
//   line.Number("--every", "K", "one picture every K frames", options.every, 1, kMaxInt).Needs("--snapshot");
//   if (const auto exit = cli::Read(line, argc, argv)) return *exit;
//
// The line keeps references to the targets it was given: they must outlive it.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vemlo::cli {

// The exit code of a command line that cannot be run.
inline constexpr int kUsageExit = 2;

// A command line that cannot be run; what() is the one line that says what was refused.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Outside text as a message shows it: in double quotes, control bytes and quotes escaped, cut after
// 48 bytes with its length told.
[[nodiscard]] std::string Quote(std::string_view text);

namespace internal {
[[nodiscard]] std::string NumberRefusal(std::string_view what, std::string_view text, const std::string& min,
                                        const std::string& max);
}  // namespace internal

// `text` as a whole number within [min, max]: decimal digits only, a leading minus only for a signed
// type, nothing before or after. Otherwise a UsageError naming `what` (an option, or its part).
template <std::integral T>
[[nodiscard]] T WholeNumber(std::string_view what, std::string_view text, T min, T max) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < min || value > max)
    throw UsageError(internal::NumberRefusal(what, text, std::to_string(min), std::to_string(max)));
  return value;
}

// `text` as a decimal number within [min, max] ("0.25", "1e-3"); no NaN, no infinity.
[[nodiscard]] double Decimal(std::string_view what, std::string_view text, double min, double max);

class CommandLine {
 public:
  // `program` as the usage names it ("giftbox", "vemlo-demo joystick"); `summary` says what it does.
  CommandLine(std::string program, std::string summary);
  ~CommandLine();
  CommandLine(CommandLine&&) noexcept;
  CommandLine& operator=(CommandLine&&) noexcept;
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // --- options, each: its name, what its value is called, what it does, where the value goes
  CommandLine& Flag(std::string name, std::string does, bool& target);
  CommandLine& Text(std::string name, std::string value, std::string does, std::string& target);
  CommandLine& Text(std::string name, std::string value, std::string does, std::optional<std::string>& target);
  CommandLine& Path(std::string name, std::string value, std::string does, std::filesystem::path& target);
  CommandLine& Path(std::string name, std::string value, std::string does, std::optional<std::filesystem::path>& target);
  template <std::integral T>
  CommandLine& Number(std::string name, std::string value, std::string does, T& target, T min, T max) {
    const std::string shown = std::to_string(target);
    return Valued(name, std::move(value), std::move(does), shown,
                  [&target, name, min, max](const std::string& text) { target = WholeNumber<T>(name, text, min, max); });
  }
  template <std::integral T>
  CommandLine& Number(std::string name, std::string value, std::string does, std::optional<T>& target, T min, T max) {
    return Valued(name, std::move(value), std::move(does), {},
                  [&target, name, min, max](const std::string& text) { target = WholeNumber<T>(name, text, min, max); });
  }
  // An option whose value `read` takes (throwing a UsageError that says what is wrong with it).
  CommandLine& Custom(std::string name, std::string value, std::string does, std::function<void(const std::string&)> read);
  // The same, given as often as wanted: `read` takes each value in order.
  CommandLine& Repeated(std::string name, std::string value, std::string does, std::function<void(const std::string&)> read);

  // --- arguments that are not options, in order
  CommandLine& Argument(std::string value, std::string does, std::string& target);
  // Every argument left, at least `least` of them.
  CommandLine& Arguments(std::string value, std::string does, std::vector<std::string>& target, std::size_t least = 1);

  // --- rules of the option declared last
  CommandLine& Required();
  CommandLine& Needs(std::string other);
  CommandLine& Excludes(std::string other);
  // A check of the whole line once every option is read (never on --help); it throws a UsageError.
  CommandLine& Check(std::function<void()> check);

  // Reads `arguments` (without the program's name) into the targets, once. False when --help was
  // asked for: nothing else is then read. A UsageError when the line cannot be run.
  [[nodiscard]] bool Parse(const std::vector<std::string>& arguments);

  [[nodiscard]] const std::string& Program() const noexcept;
  // "usage: PROGRAM ..." with the summary and every option and argument with what it does.
  [[nodiscard]] std::string Usage() const;
  // What follows the program's name on the usage line: "--url URL [options] NAME...".
  [[nodiscard]] std::string Synopsis() const;

 private:
  struct Parts;

  CommandLine& Valued(std::string name, std::string value, std::string does, std::string shown,
                      std::function<void(const std::string&)> read, bool repeated = false);

  std::unique_ptr<Parts> parts_;
};

// The convention around one line: nullopt when the program is to run; otherwise the exit code, with
// the usage on `out` (--help, 0) or the refusal and the usage on `err` (2).
[[nodiscard]] std::optional<int> Read(CommandLine& line, const std::vector<std::string>& arguments, std::ostream& out,
                                      std::ostream& err);
[[nodiscard]] std::optional<int> Read(CommandLine& line, int argc, char** argv);

// What a program's line-making function (`make(options)` gives its line bound to `options`) reads
// from `arguments`, for tests and callers that print nothing: a UsageError on a refusal, the
// defaults for --help. And the usage that line prints.
template <class Options, class Make>
[[nodiscard]] Options ReadOptions(Make make, const std::vector<std::string>& arguments) {
  Options options;
  auto line = make(options);
  (void)line.Parse(arguments);
  return options;
}
template <class Options, class Make>
[[nodiscard]] std::string UsageOf(Make make) {
  Options options;
  return make(options).Usage();
}

// A refusal told as every program tells one, for a program that refuses outside a line (a demo
// name that does not exist): "PROGRAM: reason" and the usage on `err`. Returns kUsageExit.
int Refuse(std::string_view program, std::string_view reason, std::string_view usage, std::ostream& err);

// A folder that a path option names, made when missing. When it cannot be made, or is not a folder
// this program may write in, a FolderError that names the option, the folder and the reason.
class FolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
void MakeFolder(std::string_view option, const std::filesystem::path& folder);
// The same check without making anything: the folder is there, or its nearest existing parent is a
// folder this program may write in, so it can be made.
void CheckFolder(std::string_view option, const std::filesystem::path& folder);

}  // namespace vemlo::cli
