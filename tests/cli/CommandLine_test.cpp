// The command-line convention: what a line reads, what it refuses and in which words, what its usage
// tells, and the exit codes and streams of the convention around it.

#include "cli/CommandLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vemlo::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Args = std::vector<std::string>;

// Every kind of declaration, bound to fields a test reads back.
struct Sample {
  bool quiet = false;
  bool loud = false;
  std::string url;
  std::optional<std::string> name;
  std::optional<std::filesystem::path> out;
  // The starting value is part of the usage text: the row for --every ends in "default 30", so
  // changing it here changes what the usage test must expect.
  int every = 30;
  std::optional<std::uint64_t> seed;
  std::int64_t offset = 0;
  std::vector<std::string> cuts;
  std::string source;
  std::vector<std::string> rest;
  std::string mode = "fast";

  // The line writes into this object's fields and its callbacks capture this, so the Sample must
  // outlive the line and stay where it is while the line is parsed. Each test makes a fresh
  // Sample, which keeps the values read by one case out of the next.
  CommandLine Line() {
    CommandLine line("sample", "reads a sample line for the tests of the convention");
    // The exclusion is declared on one side and names an option that is declared on the following
    // line. Giving both is refused, and the usage row of --quiet carries the note "not with
    // --loud".
    line.Flag("--quiet", "say less", quiet).Excludes("--loud");
    line.Flag("--loud", "say more", loud);
    // Being required moves --url out of "[options]" in the synopsis, and each line that is to be
    // accepted has to give it.
    line.Text("--url", "URL", "the server's address", url).Required();
    line.Text("--name", "NAME", "what to call it", name);
    line.Path("--out", "DIR", "where pictures go", out);
    // Since --every is refused without --out, the cases about its value also pass "--out o"; the
    // number is then the one thing wrong with the line.
    line.Number("--every", "K", "one picture every K frames", every, 1, std::numeric_limits<int>::max()).Needs("--out");
    line.Number("--seed", "S", "seeds the random source", seed, std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max());
    // The negative minimum lets a test give "-5" as a separate word after the option. A single
    // dash in front of a digit is read as the value there, whereas "--name --quiet" counts as a
    // missing value.
    line.Number("--offset", "N", "moves it", offset, std::int64_t{-5}, std::int64_t{5});
    // The callback checks the text and throws UsageError itself, and its wording is what the
    // caller of Parse sees: "/a" has no equals sign, so nothing is stored and the message quotes
    // it.
    line.Repeated("--cut", "PATH=N", "cut PATH after N bytes", [this](const std::string& text) {
      if (text.find('=') == std::string::npos) throw UsageError("--cut needs PATH=N, not " + Quote(text));
      cuts.push_back(text);
    });
    line.Custom("--mode", "fast|slow", "how it goes", [this](const std::string& text) {
      if (text != "fast" && text != "slow") throw UsageError("--mode takes fast or slow, not " + Quote(text));
      mode = text;
    });
    // The first free-standing word goes to SRC and the later ones to NAME. With none the refusal
    // names SRC; with just "s" it names NAME, which needs at least one.
    line.Argument("SRC", "what it reads", source);
    line.Arguments("NAME", "what it loads", rest);
    return line;
  }
};

TEST(CommandLine, ReadsEveryKindOfOptionAndArgumentWhereverTheyStand) {
  Sample s;
  auto line = s.Line();
  // Free words are mixed in among the options to show that position does not matter: "src" fills
  // the source, then "one", "two" and "--three" reach the rest in that order. Values come both as
  // the next word and after an equals sign, and --cut is given once in each form.
  ASSERT_TRUE(line.Parse({"src", "--url", "http://h", "--quiet", "one", "--name=box", "--out", "o", "--every", "5", "--seed",
                          "18446744073709551615", "--offset", "-5", "--cut", "/a=1", "--cut=/b=2", "--mode", "slow", "two",
                          "--", "--three"}));
  EXPECT_TRUE(s.quiet);
  EXPECT_FALSE(s.loud);
  EXPECT_EQ(s.url, "http://h");
  EXPECT_EQ(s.name, "box");
  EXPECT_EQ(s.out, std::filesystem::path("o"));
  EXPECT_EQ(s.every, 5);
  EXPECT_EQ(s.seed, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(s.offset, -5);
  EXPECT_EQ(s.cuts, (Args{"/a=1", "/b=2"}));
  EXPECT_EQ(s.mode, "slow");
  EXPECT_EQ(s.source, "src");
  EXPECT_EQ(s.rest, (Args{"one", "two", "--three"})) << "after --, an argument may start with a dash";

  // A line with just the needed parts leaves the other fields as the Sample set them, so an empty
  // optional tells that an option was not given.
  Sample defaults;
  auto plain = defaults.Line();
  ASSERT_TRUE(plain.Parse({"--url", "u", "s", "n"}));
  EXPECT_EQ(defaults.every, 30);
  EXPECT_FALSE(defaults.seed);
  EXPECT_FALSE(defaults.name);
  EXPECT_TRUE(defaults.cuts.empty());
}

// Most cases add words to a line that would be accepted without them, so the refusal can come only
// from what was added. The three cases about missing parts spell out their whole line instead.
TEST(CommandLine, RefusesWhatItCannotRunWithOneLineThatSaysWhat) {
  struct Case {
    Args arguments;
    const char* says;
  };
  const Args good = {"--url", "u", "s", "n"};
  // Works on a copy of the good line, so words added for one case do not reach another.
  const auto with = [&](Args more) {
    Args all = good;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // Each text is searched for inside the message, so it may be just a part of it. The bounds of
  // --every are those of int, 1 to 2147483647, and 2147483648 is the first number above them;
  // --seed is tried in the same way one below and one above its range.
  const Case cases[] = {
      {with({"--fast"}), "unknown option \"--fast\""},
      {with({"--fast=3"}), "unknown option \"--fast\""},
      {with({"-x"}), "unknown option \"-x\""},
      {{"--url", "u", "s"}, "at least one NAME is needed"},
      {{"--url", "u"}, "SRC is needed"},
      {{"s", "n"}, "--url is needed"},
      {with({"--name"}), "--name needs a value (NAME)"},
      {with({"--name", "--quiet"}), "--name needs a value (NAME)"},
      {with({"--name="}), "--name needs a value (NAME)"},
      {with({"--name", ""}), "--name needs a value (NAME)"},
      {with({"--name", "a", "--name", "b"}), "--name is given more than once"},
      {with({"--quiet", "--quiet"}), "--quiet is given more than once"},
      {with({"--quiet=false"}), "--quiet takes no value"},
      {with({"--quiet", "--loud"}), "--quiet and --loud cannot be used together"},
      {with({"--every", "5"}), "--every needs --out"},
      {with({"--out", "o", "--every", "0"}), "--every takes a whole number from 1 to 2147483647, not \"0\""},
      {with({"--out", "o", "--every", "12abc"}), "--every takes a whole number from 1 to 2147483647, not \"12abc\""},
      {with({"--out", "o", "--every", "2147483648"}), "--every takes a whole number from 1 to 2147483647"},
      {with({"--out", "o", "--every", "0x10"}), "not \"0x10\""},
      {with({"--out", "o", "--every", "+5"}), "not \"+5\""},
      {with({"--out", "o", "--every", " 5"}), "not \" 5\""},
      {with({"--out", "o", "--every", "1.5"}), "not \"1.5\""},
      {with({"--seed", "-1"}), "--seed takes a whole number from 0 to 18446744073709551615, not \"-1\""},
      {with({"--seed", "18446744073709551616"}), "--seed takes a whole number from 0 to 18446744073709551615"},
      {with({"--offset", "6"}), "--offset takes a whole number from -5 to 5, not \"6\""},
      {with({"--offset", "-6"}), "not \"-6\""},
      {with({"--cut", "/a"}), "--cut needs PATH=N, not \"/a\""},
      {with({"--mode", "fast", "--mode", "slow"}), "--mode is given more than once"},
      {with({"--mode", "warp"}), "--mode takes fast or slow, not \"warp\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    Sample s;
    auto line = s.Line();
    // The message is examined as well as the type, hence the explicit catch. An exception of
    // another type leaves the test and fails it, while a line wrongly accepted is recorded and the
    // loop goes on.
    try {
      (void)line.Parse(c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.says));
      // The message is printed as the first line of the error output with the usage below it, so a
      // line break inside it would blur where the usage starts.
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << "one line";
    }
  }
}

// The third line holds a bad number and an unknown option and lacks --url, yet Parse returns false
// without throwing. Help must therefore be looked for before values, names or needed parts are
// checked.
TEST(CommandLine, HelpWinsOverEverythingElseAndReadsNothing) {
  for (const Args& arguments : {Args{"--help"}, Args{"-h"}, Args{"--every", "x", "--help", "--fast"}, Args{"--name", "n", "-h"}}) {
    // The trace uses the first word, so each list here must hold at least one.
    SCOPED_TRACE(arguments.front());
    Sample s;
    auto line = s.Line();
    EXPECT_FALSE(line.Parse(arguments));
    EXPECT_FALSE(s.name) << "nothing is read";
  }
  Sample s;
  auto line = s.Line();
  EXPECT_TRUE(line.Parse({"--url", "u", "s", "--", "--help"})) << "after --, --help is an argument";
  EXPECT_EQ(s.rest, (Args{"--help"}));
}

// The rows are compared with their spacing: names are indented by two, and the descriptions begin
// after 24 characters. Notes in brackets come from the declaration, such as a default, a needed
// option or a pairing with another.
TEST(CommandLine, TheUsageSaysWhatTheProgramAndEachOptionDo) {
  Sample s;
  const std::string usage = s.Line().Usage();
  EXPECT_THAT(usage, StartsWith("usage: sample --url URL [options] SRC NAME...\n"
                                "reads a sample line for the tests of the convention\n\n"));
  for (const char* row : {"  --quiet               say less (not with --loud)\n", "  --url URL             the server's address (needed)\n",
                          "  --every K             one picture every K frames (default 30; with --out)\n",
                          "  --cut PATH=N          cut PATH after N bytes (may be given more than once)\n",
                          "  SRC                   what it reads\n", "  NAME...               what it loads\n",
                          "  -h, --help            print this usage and exit\n"})
    EXPECT_THAT(usage, HasSubstr(row));
  // The limit holds for the synopsis and descriptions too, so a longer text in Sample can fail
  // here.
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;

  // With two optional options the synopsis lists each in brackets, where the larger Sample shows
  // "[options]". A name too long for the column gets a row to itself, and its description starts
  // on the next one.
  CommandLine few("few", "has few options");
  bool flag = false;
  int count = 1;
  few.Flag("--a-rather-long-flag-name", "a flag whose name is longer than the column", flag);
  few.Number("--count", "N", "how many", count, 1, 9);
  EXPECT_EQ(few.Synopsis(), "[--a-rather-long-flag-name] [--count N]");
  EXPECT_THAT(few.Usage(), HasSubstr("  --a-rather-long-flag-name\n                        a flag whose name"));
}

// Read answers with an exit code when the program should stop and with an empty optional when it
// should go on. Zero and empty thus mean different things: help ends the run with success, a good
// line does not end it.
TEST(CommandLine, TheConventionPrintsHelpOnOutputAndRefusalsOnErrorWithTheirExitCodes) {
  struct Case {
    Args arguments;
    std::optional<int> exit;
    bool usageOnOut;
    std::string errStarts;
  };
  const Case cases[] = {
      {{"--help"}, 0, true, ""},
      {{"--url", "u", "s", "n", "--fast"}, kUsageExit, false, "sample: unknown option \"--fast\"\nusage: sample "},
      {{"--url", "u", "s", "n"}, std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    Sample s;
    auto line = s.Line();
    std::ostringstream out, err;
    EXPECT_EQ(Read(line, c.arguments, out, err), c.exit);
    EXPECT_EQ(out.str(), c.usageOnOut ? line.Usage() : "");
    // Just the first line of the expected text is kept, with its line break, and the complete
    // usage is added after it. The "usage: sample " at the end of the case is therefore not
    // compared.
    if (c.errStarts.empty()) EXPECT_EQ(err.str(), "");
    else EXPECT_EQ(err.str(), c.errStarts.substr(0, c.errStarts.find('\n') + 1) + line.Usage());
  }
}

// The lowest 64-bit number has a magnitude one above the highest, so reading the digits as a
// positive number and negating them afterwards would overflow.
TEST(CommandLine, NumbersAreReadWholeAtTheEdgesOfEachType) {
  EXPECT_EQ(WholeNumber<std::int64_t>("n", "-9223372036854775808", std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max()),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW((void)WholeNumber<std::int64_t>("n", "9223372036854775808", 0, std::numeric_limits<std::int64_t>::max()), UsageError);
  EXPECT_EQ(WholeNumber<int>("n", "007", 0, 10), 7) << "decimal, whatever its leading zeros";
  // The sign alone is refused for an unsigned type, although zero lies within 0 to 5.
  EXPECT_THROW((void)WholeNumber<unsigned>("n", "-0", 0u, 5u), UsageError);
  EXPECT_THROW((void)WholeNumber<int>("n", "5 ", 0, 10), UsageError);
  EXPECT_DOUBLE_EQ(Decimal("share", "0.25", 0, 1), 0.25);
  // Every comparison with nan is false, so a check for "below the minimum or above the maximum"
  // would let it through; it needs a refusal of its own.
  for (const char* bad : {"", "nan", "inf", "1.5", "0.5x", "-0.1"}) EXPECT_THROW((void)Decimal("share", bad, 0, 1), UsageError) << bad;
}

TEST(CommandLine, OutsideTextIsQuotedShortAndEscaped) {
  EXPECT_EQ(Quote("plain"), "\"plain\"");
  // A quote and a backslash get a backslash in front, and control characters become \x with two
  // hex digits. The line break turns into \x0a, which keeps a message quoting it on one line.
  EXPECT_EQ(Quote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\x0a\\x01\"");
  const std::string shown = Quote(std::string(500, 'x'));
  // Of 500 bytes the first 48 are shown, and the dots and the full size stand outside the closing
  // quote, so they cannot be taken for part of the text.
  EXPECT_EQ(shown, "\"" + std::string(48, 'x') + "\"... (500 bytes)");
}

class FolderOptions : public ::testing::Test {
 protected:
  FolderOptions() {
    std::random_device seed;
    // The process id and a random number in the name keep test processes running side by side out
    // of each other's folders.
    scratch = std::filesystem::temp_directory_path() / ("cli_folders_" + std::to_string(::getpid()) + "_" + std::to_string(seed()));
    std::filesystem::create_directories(scratch);
    // A regular file where a folder is asked for is what the refusal test relies on. The stream is
    // a temporary, so the file is written and closed by the end of the statement.
    std::ofstream(scratch / "plain") << "a file";
  }
  ~FolderOptions() override { std::filesystem::remove_all(scratch); }
  std::filesystem::path scratch;
};

TEST_F(FolderOptions, AFolderThatCannotBeMadeIsRefusedNamingTheOption) {
  // The file stands in the way as the folder itself, as its parent and as its grandparent. Each
  // time the message names the folder that was asked for, and both functions refuse it in the same
  // words.
  for (const auto& folder : {scratch / "plain", scratch / "plain" / "x", scratch / "plain" / "x" / "y"}) {
    SCOPED_TRACE(folder.string());
    for (const bool make : {true, false}) {
      try {
        make ? MakeFolder("--snapshot", folder) : CheckFolder("--snapshot", folder);
        ADD_FAILURE() << "accepted";
      } catch (const FolderError& error) {
        EXPECT_THAT(error.what(), StartsWith("--snapshot \"" + folder.string() + "\": "));
        EXPECT_THAT(error.what(), HasSubstr("not a folder"));
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(scratch / "plain" / "x"));
}

// Neither "a" nor "a/b" exists at first: the check accepts the path without making it, and
// MakeFolder then makes both levels. Both accept a folder that is already there.
TEST_F(FolderOptions, AFolderThatCanBeMadeIsMadeOnlyByMakeFolder) {
  const auto folder = scratch / "a" / "b";
  CheckFolder("--out", folder);
  EXPECT_FALSE(std::filesystem::exists(scratch / "a")) << "a check makes nothing";
  MakeFolder("--out", folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  MakeFolder("--out", folder);  // already there
  CheckFolder("--out", folder);
}

}  // namespace
}  // namespace vemlo::cli
