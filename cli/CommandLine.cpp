/*
 * Turns declared options and arguments into a CLI11 parser, a usage text and refusals in one
 * wording. Each declaring call ends in Parts::Add, which registers the item with CLI11 and keeps a
 * Declaration; the rule methods then change the one added last. Parse lets CLI11 split the line,
 * and Parts::Read judges the result, hands values to the bound targets and runs the checks. Usage
 * is drawn from the same declarations, so the two cannot drift apart. The free Read function turns
 * the outcome into an exit code. The folder functions at the end stand apart and share only the
 * quoting.
 */
#include "cli/CommandLine.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <utility>

namespace vemlo::cli {
namespace {

// What CLI11 hands back for an option written without its value; no one types it.
const std::string kNoValue = "\x1f(no value)";
constexpr std::size_t kWidth = 100;      // the usage's lines are wrapped at this many characters
constexpr std::size_t kNameColumn = 24;  // descriptions start here, or on the next line
constexpr std::size_t kQuoted = 48;      // bytes of outside text a message shows

// Flag and Valued are options, found by name; Argument and Arguments are filled by position.
// Arguments takes whatever is left, so nothing positional can follow it.
enum class Kind { Flag, Valued, Argument, Arguments };

// One record serves all four kinds, and the kind decides which fields count: `flag` is set for a
// Flag alone, `read` for the other three, `least` for Arguments.
struct Declaration {
  Declaration(Kind k, std::string n, std::string v, std::string d, std::string s = {},
              std::function<void(const std::string&)> r = {})
      : kind(k), name(std::move(n)), value(std::move(v)), does(std::move(d)), shown(std::move(s)), read(std::move(r)) {}

  Kind kind;
  std::string name;  // "--stage"; for an argument, what it is called ("SRC")
  std::string value;  // what an option's value is called ("N"); empty for flags and arguments
  std::string does;
  std::string shown;  // the default the usage tells, if any
  std::function<void(const std::string&)> read;  // an option's or argument's value
  // Points at the caller's own bool, which has to live until the line is parsed.
  bool* flag = nullptr;
  // Without this, a second value for the same option is refused in Parts::Read.
  bool repeated = false;
  bool required = false;
  std::size_t least = 0;  // for Arguments
  // Names of other options, looked up only when the line is parsed, so they may be declared later
  // than this one.
  std::vector<std::string> needs;
  std::vector<std::string> excludes;
  // Owned by the CLI::App in Parts; it gives the results and the count once the line has been
  // parsed.
  CLI::Option* option = nullptr;

  [[nodiscard]] bool IsOption() const { return kind == Kind::Flag || kind == Kind::Valued; }
  [[nodiscard]] std::string Written() const { return value.empty() ? name : name + " " + value; }
};

// `text` cut into lines of at most `width` characters at spaces.
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word;
  std::string line;
  while (words >> word) {
    // The 1 is the space between words: at width 10, "hello" and "world" need 11 and so take two
    // lines. A word longer than the width gets a line of its own, uncut.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Joins names for a sentence: three names with "and" give "--a, --b and --c", and a single name
// stands alone.
std::string Listed(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? std::string(" ") + last + " " : ", ") + names[i];
  return text;
}

}  // namespace

// `program` and `summary` are declared before `app` because members are built in that order and
// `app` is made from both.
struct CommandLine::Parts {
  std::string program;
  std::string summary;
  CLI::App app;
  std::vector<Declaration> declarations;
  std::vector<std::function<void()>> checks;
  bool parsed = false;

  Parts(std::string name, std::string what) : program(std::move(name)), summary(std::move(what)), app(summary, program) {
    // CLI11 reports this flag by throwing CallForHelp, which Parse catches. The usage adds its own
    // row for it, so a change here needs the same change there.
    app.set_help_flag("-h,--help", "print this usage and exit");
    app.allow_extras();  // told apart and refused below, in words of ours
  }

  // The reference holds only until the next Add, which may move the vector's elements. A rule with
  // nothing to apply to is a mistake in the program, hence a logic_error and not a UsageError.
  Declaration& Last(const char* rule) {
    if (declarations.empty()) throw std::logic_error(std::string("cli: ") + rule + " before any option");
    return declarations.back();
  }
  // Matches options alone: an argument that happens to have the same name is passed over.
  [[nodiscard]] const Declaration* Find(const std::string& name) const {
    for (const auto& declaration : declarations)
      if (declaration.IsOption() && declaration.name == name) return &declaration;
    return nullptr;
  }
  // Meaningful only after CLI11 has parsed, since it relies on the option's count of results. An
  // undeclared name counts as not given.
  [[nodiscard]] bool Given(const std::string& name) const {
    const auto* declaration = Find(name);
    return declaration && declaration->option->count() > 0;
  }
  // Registers the declaration with CLI11 according to its kind, then stores it. The CLI11 side is
  // kept loose on purpose, accepting missing and repeated values, so that Read can refuse them in
  // its own words.
  Declaration& Add(Declaration declaration) {
    if (declaration.IsOption() && Find(declaration.name))
      throw std::logic_error("cli: " + program + " declares " + declaration.name + " twice");
    if (declaration.kind == Kind::Flag) {
      declaration.option = app.add_flag(declaration.name);
    } else if (declaration.kind == Kind::Valued) {
      // At most one value, and none when the next argument is an option: "--data --seed 4" is a
      // --data without its value, not a folder named "--seed".
      declaration.option = app.add_option(declaration.name)->expected(0, 1)->default_str(kNoValue);
      declaration.option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);  // told below, in words of ours
    } else {
      if (!declarations.empty() && declarations.back().kind == Kind::Arguments)
        throw std::logic_error("cli: " + program + " declares an argument after a list of them");
      // CLI11 gets a made-up positional name, such as "argument2" when two declarations came
      // before, so two arguments may share a shown name. Messages use the declaration's name
      // instead.
      const std::string inner = "argument" + std::to_string(declarations.size());
      declaration.option = app.add_option(inner);
      if (declaration.kind == Kind::Arguments)
        declaration.option->expected(0, CLI::detail::expected_max_vector_size)->allow_extra_args();
    }
    declarations.push_back(std::move(declaration));
    return declarations.back();
  }

  // The usage line after the program's name, a part each: needed options, then the others (a few
  // written out, more as "[options]", told below), then the arguments.
  [[nodiscard]] std::vector<std::string> SynopsisParts() const {
    std::vector<std::string> parts;
    std::vector<std::string> optional;
    std::vector<std::string> arguments;
    for (const auto& declaration : declarations) {
      if (declaration.IsOption()) {
        (declaration.required ? parts : optional).push_back(declaration.Written());
      } else if (declaration.kind == Kind::Argument) {
        arguments.push_back(declaration.name);
      } else {
        // A list that may be empty is bracketed: "NAME..." when at least one is needed,
        // "[NAME...]" when none is.
        arguments.push_back(declaration.least > 0 ? declaration.name + "..." : "[" + declaration.name + "...]");
      }
    }
    std::size_t written = 0;
    // The 3 stands for two brackets and a space. Four options of 12 characters make 60 and are
    // written out; at 13 characters they make 64 and become "[options]".
    for (const auto& part : optional) written += part.size() + 3;
    if (optional.size() <= 4 && written <= 60) {
      for (const auto& part : optional) parts.push_back("[" + part + "]");
    } else if (!optional.empty()) {
      parts.push_back("[options]");
    }
    parts.insert(parts.end(), arguments.begin(), arguments.end());
    return parts;
  }

  // Works in a fixed order: leftovers, then values, then counts and rules between options, then
  // the program's checks. The first problem found is the one told, so a bad number is reported
  // before a missing option. Targets are written in the second step, so a line refused later may
  // already have changed some of them.
  void Read() {
    // Left over: options nobody declared, and arguments past those declared.
    bool mark = false;  // CLI11 keeps the "--" that ends the options among them
    for (const auto& extra : app.remaining()) {
      if (extra == "--" && !mark) {
        mark = true;
        continue;
      }
      // A dash followed by a digit, or a dash alone, is taken as an argument: "-5" is an
      // unexpected argument, "-x" an unknown option.
      const bool option = extra.size() > 1 && extra[0] == '-' && !(extra[1] >= '0' && extra[1] <= '9');
      // Cuts at the first "=", so "--foo=3" is reported as "--foo"; without one, find gives npos
      // and the whole text is kept.
      if (option) throw UsageError("unknown option " + Quote(extra.substr(0, extra.find('='))));
      throw UsageError("unexpected argument " + Quote(extra));
    }
    for (const auto& declaration : declarations) {
      const auto& results = declaration.option->results();
      if (declaration.IsOption() && results.size() > 1 && !declaration.repeated)
        throw UsageError(declaration.name + " is given more than once");
      if (declaration.kind == Kind::Flag) {
        // A bare flag arrives from CLI11 as "true", so other text means that a value was attached
        // to it.
        for (const auto& result : results)
          if (result != "true") throw UsageError(declaration.name + " takes no value");
        // The target is only ever set to true; when the flag is absent it keeps what the caller
        // put there.
        if (!results.empty()) *declaration.flag = true;
        continue;
      }
      for (const auto& result : results) {
        // An empty value is refused like a missing one. The message names the value when there is
        // a name for it, as in "--stage needs a value (N)"; arguments have none.
        if (result == kNoValue || result.empty())
          throw UsageError(declaration.name + " needs a value" + (declaration.value.empty() ? "" : " (" + declaration.value + ")"));
        declaration.read(result);
      }
    }
    for (const auto& declaration : declarations) {
      const std::size_t count = declaration.option->count();
      if (declaration.kind == Kind::Argument && count == 0) throw UsageError(declaration.name + " is needed");
      if (declaration.kind == Kind::Arguments && count < declaration.least)
        throw UsageError(declaration.least == 1 ? "at least one " + declaration.name + " is needed"
                                                : "at least " + std::to_string(declaration.least) + " " + declaration.name +
                                                      " are needed");
      if (!declaration.IsOption()) continue;
      if (declaration.required && count == 0) throw UsageError(declaration.name + " is needed");
      // Needs and Excludes bind only when the option carrying them is on the line.
      if (count == 0) continue;
      for (const auto& other : declaration.needs)
        if (!Given(other)) throw UsageError(declaration.name + " needs " + other);
      for (const auto& other : declaration.excludes)
        if (Given(other)) throw UsageError(declaration.name + " and " + other + " cannot be used together");
    }
    // Checks come last so that they can compare targets that have all been filled.
    for (const auto& check : checks) check();
  }
};

// --- numbers and quotes

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  // The limit counts bytes of the original text, not of the escaped result, which can be longer. A
  // text of 60 bytes shows its first 48, then "... (60 bytes)" after the closing quote.
  const std::string_view shown = text.substr(0, kQuoted);
  for (const char c : shown) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative, count as
    // control bytes and index kHex out of range. As it is they pass through unchanged, while 0x1b
    // becomes \x1b.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      static const char* const kHex = "0123456789abcdef";
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 15];
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  if (shown.size() < text.size()) quoted += "... (" + std::to_string(text.size()) + " bytes)";
  return quoted;
}

namespace internal {
// Takes the bounds as text, so one function serves each integer type the WholeNumber template is
// used with.
std::string NumberRefusal(std::string_view what, std::string_view text, const std::string& min, const std::string& max) {
  return std::string(what) + " takes a whole number from " + min + " to " + max + ", not " + Quote(text);
}
}  // namespace internal

double Decimal(std::string_view what, std::string_view text, double min, double max) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The range test is written as a negated "inside" because comparisons with NaN are false: "nan"
  // parses, yet fails here. Comparing `stop` with the end refuses trailing text such as "1.5x".
  if (text.empty() || error != std::errc() || stop != end || !(value >= min && value <= max)) {
    // A stream prints 0.25 as "0.25", where std::to_string would give "0.250000".
    std::ostringstream range;
    range << what << " takes a number from " << min << " to " << max << ", not " << Quote(text);
    throw UsageError(range.str());
  }
  return value;
}

// --- the line

CommandLine::CommandLine(std::string program, std::string summary)
    : parts_(std::make_unique<Parts>(std::move(program), std::move(summary))) {}
// The destructor and the moves are defaulted here because Parts is complete only in this file, and
// the unique_ptr needs the full type to delete it. A moved-from line has no Parts left and can
// only be assigned to or destroyed.
CommandLine::~CommandLine() = default;
CommandLine::CommandLine(CommandLine&&) noexcept = default;
CommandLine& CommandLine::operator=(CommandLine&&) noexcept = default;

CommandLine& CommandLine::Flag(std::string name, std::string does, bool& target) {
  Declaration declaration(Kind::Flag, std::move(name), {}, std::move(does));
  declaration.flag = &target;
  parts_->Add(std::move(declaration));
  return *this;
}

// The common end of every option that takes a value, the Number templates in the header included.
// An empty `shown` means that the usage tells no default.
CommandLine& CommandLine::Valued(std::string name, std::string value, std::string does, std::string shown,
                                 std::function<void(const std::string&)> read, bool repeated) {
  Declaration declaration(Kind::Valued, std::move(name), std::move(value), std::move(does), std::move(shown), std::move(read));
  declaration.repeated = repeated;
  parts_->Add(std::move(declaration));
  return *this;
}

CommandLine& CommandLine::Text(std::string name, std::string value, std::string does, std::string& target) {
  // The default is copied from the target at this moment, so the target needs its initial value
  // before the option is declared.
  std::string shown = target;
  return Valued(std::move(name), std::move(value), std::move(does), std::move(shown), [&target](const std::string& text) { target = text; });
}

// Nothing is shown as a default, and the target stays as it was when the option is not given,
// which lets the program tell "absent" from a chosen value.
CommandLine& CommandLine::Text(std::string name, std::string value, std::string does, std::optional<std::string>& target) {
  return Valued(std::move(name), std::move(value), std::move(does), {}, [&target](const std::string& text) { target = text; });
}

CommandLine& CommandLine::Path(std::string name, std::string value, std::string does, std::filesystem::path& target) {
  std::string shown = target.string();
  return Valued(std::move(name), std::move(value), std::move(does), std::move(shown), [&target](const std::string& text) { target = text; });
}

CommandLine& CommandLine::Path(std::string name, std::string value, std::string does, std::optional<std::filesystem::path>& target) {
  return Valued(std::move(name), std::move(value), std::move(does), {}, [&target](const std::string& text) { target = text; });
}

CommandLine& CommandLine::Custom(std::string name, std::string value, std::string does, std::function<void(const std::string&)> read) {
  return Valued(std::move(name), std::move(value), std::move(does), {}, std::move(read));
}

CommandLine& CommandLine::Repeated(std::string name, std::string value, std::string does, std::function<void(const std::string&)> read) {
  return Valued(std::move(name), std::move(value), std::move(does), {}, std::move(read), true);
}

CommandLine& CommandLine::Argument(std::string value, std::string does, std::string& target) {
  // The shown name goes into `name` and `value` stays empty, so messages read "SRC is needed".
  parts_->Add(Declaration(Kind::Argument, std::move(value), {}, std::move(does), {},
                          [&target](const std::string& text) { target = text; }));
  return *this;
}

CommandLine& CommandLine::Arguments(std::string value, std::string does, std::vector<std::string>& target, std::size_t least) {
  Declaration declaration(Kind::Arguments, std::move(value), {}, std::move(does), {},
                          [&target](const std::string& text) { target.push_back(text); });
  declaration.least = least;
  parts_->Add(std::move(declaration));
  return *this;
}

CommandLine& CommandLine::Required() {
  auto& last = parts_->Last("Required");
  last.required = true;
  last.shown.clear();  // a needed option's value is never a default
  return *this;
}

CommandLine& CommandLine::Needs(std::string other) {
  parts_->Last("Needs").needs.push_back(std::move(other));
  return *this;
}

// Declaring the rule on one of the two options is enough: if both are on the line, the one that
// carries it is among those checked.
CommandLine& CommandLine::Excludes(std::string other) {
  parts_->Last("Excludes").excludes.push_back(std::move(other));
  return *this;
}

CommandLine& CommandLine::Check(std::function<void()> check) {
  parts_->checks.push_back(std::move(check));
  return *this;
}

bool CommandLine::Parse(const std::vector<std::string>& arguments) {
  if (parts_->parsed) throw std::logic_error("cli: " + parts_->program + " parses its line twice");
  // Marked before the reading begins, so a line that was refused cannot be parsed again either.
  parts_->parsed = true;
  // A rule naming an option nobody declared is the program's mistake, not the user's.
  for (const auto& declaration : parts_->declarations)
    for (const auto* rules : {&declaration.needs, &declaration.excludes})
      for (const auto& other : *rules)
        if (!parts_->Find(other)) throw std::logic_error("cli: " + declaration.name + " names " + other + ", which is no option");
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // CLI11 reads from the back
  try {
    parts_->app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return false;
  } catch (const CLI::ParseError& error) {
    throw UsageError(error.what());
  }
  parts_->Read();
  return true;
}

const std::string& CommandLine::Program() const noexcept { return parts_->program; }

std::string CommandLine::Synopsis() const {
  std::string synopsis;
  for (const auto& part : parts_->SynopsisParts()) synopsis += (synopsis.empty() ? "" : " ") + part;
  return synopsis;
}

std::string CommandLine::Usage() const {
  // The usage line, wrapped under its first word after the program's name.
  const std::string head = "usage: " + parts_->program + " ";
  std::string usage;
  std::string line = head;
  for (const auto& part : parts_->SynopsisParts()) {
    // A part moves to a new line only when the current one already holds something, so an overlong
    // part never leaves an empty line above it. For "giftbox" the head is 15 characters, and
    // continuation lines start with 15 spaces.
    if (line.size() > head.size() && line.size() + 1 + part.size() > kWidth) {
      usage += line + "\n";
      line = std::string(head.size(), ' ');
    }
    line += (line.size() > head.size() ? " " : "") + part;
  }
  while (line.back() == ' ') line.pop_back();
  usage += line + "\n";
  for (const auto& line : Wrap(parts_->summary, kWidth)) usage += line + "\n";

  struct Row {
    std::string left;
    std::string right;
  };
  std::vector<Row> rows;
  for (const auto& declaration : parts_->declarations) {
    std::string right = declaration.does;
    std::vector<std::string> notes;
    if (declaration.required) notes.push_back("needed");
    if (!declaration.shown.empty()) notes.push_back("default " + declaration.shown);
    if (!declaration.needs.empty()) notes.push_back("with " + Listed(declaration.needs, "and"));
    if (!declaration.excludes.empty()) notes.push_back("not with " + Listed(declaration.excludes, "or"));
    if (declaration.repeated) notes.push_back("may be given more than once");
    // Notes join the description's closing aside when it has one: "(without it, nothing is saved; needed)".
    std::string joined;
    for (const auto& note : notes) joined += (joined.empty() ? "" : "; ") + note;
    if (!joined.empty() && !right.empty() && right.back() == ')') right.insert(right.size() - 1, "; " + joined);
    else if (!joined.empty()) right += " (" + joined + ")";
    std::string left = declaration.kind == Kind::Arguments ? declaration.name + "..." : declaration.Written();
    rows.push_back({std::move(left), std::move(right)});
  }
  // Help is no Declaration, so its row is added by hand, after all the others.
  rows.push_back({"-h, --help", "print this usage and exit"});
  usage += "\n";
  for (const auto& row : rows) {
    std::string line = "  " + row.left;
    const auto description = Wrap(row.right, kWidth - kNameColumn);
    // Two characters of indent and at least two of gap leave 20 for the left side: a name of 20
    // shares its line with the description, one of 21 gets a line to itself.
    if (line.size() + 2 > kNameColumn) {
      usage += line + "\n";
      line.clear();
    }
    for (const auto& piece : description) {
      // Pads the name up to the description column, or, once the line has been cleared, makes the
      // blank indent of a continuation line.
      line.resize(kNameColumn, ' ');
      usage += line + piece + "\n";
      line.clear();
    }
    // Reached with text only when the description is empty and the name still waits to be printed.
    if (!line.empty()) usage += line + "\n";
  }
  return usage;
}

// --- the convention around a line

int Refuse(std::string_view program, std::string_view reason, std::string_view usage, std::ostream& err) {
  err << program << ": " << reason << "\n" << usage;
  err.flush();
  return kUsageExit;
}

// Catches UsageError alone, whether from the line itself, a value's reader or a check. A
// logic_error passes through, because it marks a wrong declaration and not a wrong command line.
std::optional<int> Read(CommandLine& line, const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  try {
    if (line.Parse(arguments)) return std::nullopt;
  } catch (const UsageError& error) {
    return Refuse(line.Program(), error.what(), line.Usage(), err);
  }
  out << line.Usage();
  out.flush();
  return 0;
}

std::optional<int> Read(CommandLine& line, int argc, char** argv) {
  // Skips the program's name, and with an argc of 0 gives an empty range instead of starting past
  // the end.
  return Read(line, std::vector<std::string>(argv + std::min(argc, 1), argv + argc), std::cout, std::cerr);
}

// --- folders

namespace {

std::string Reason(const std::error_code& error) { return error.message(); }

[[noreturn]] void Unusable(std::string_view option, const std::filesystem::path& folder, const std::string& why) {
  throw FolderError(std::string(option) + " " + Quote(folder.string()) + ": " + why);
}

// The folder exists as one this program may write in, or a FolderError.
void Writable(std::string_view option, const std::filesystem::path& folder, const std::filesystem::path& named) {
  // `named` is what the user wrote and `folder` is what is tested, possibly a parent of it; the
  // message mentions the second only when they differ. An error while looking counts as "not a
  // folder".
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    Unusable(option, named, folder == named ? "not a folder" : Quote(folder.string()) + " is not a folder");
  // Adding an entry to a directory takes both write and search permission, so both are asked for.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    Unusable(option, named, "cannot write in " + (folder == named ? std::string("it") : Quote(folder.string())));
}

}  // namespace

void MakeFolder(std::string_view option, const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    // Throws with the more exact reason when an existing part of the path is the obstacle; if it
    // returns, the system's own message is used.
    CheckFolder(option, folder);  // says which part is in the way, when one is
    Unusable(option, folder, "the folder cannot be made: " + Reason(error));
  }
  // A folder that was already there is no error for create_directories, so its permissions still
  // have to be tested.
  Writable(option, folder, folder);
}

void CheckFolder(std::string_view option, const std::filesystem::path& folder) {
  if (folder.empty()) Unusable(option, folder, "no folder named");
  // Made absolute so that a relative name has parents to climb to, and normalised as text, without
  // following links.
  std::filesystem::path existing = std::filesystem::absolute(folder).lexically_normal();
  std::error_code error;
  // Climbs to the nearest part that exists: for /srv/a/b with only /srv present it stops at /srv.
  // Using symlink_status makes a dangling link count as present, so it is refused as no folder and
  // not climbed past. The root ends the climb.
  while (!std::filesystem::exists(std::filesystem::symlink_status(existing, error)) && existing.has_relative_path())
    existing = existing.parent_path();
  Writable(option, existing, folder);
}

}  // namespace vemlo::cli
