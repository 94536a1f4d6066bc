// Every program a person runs keeps one command-line convention, each run as a user runs it: --help
// and -h print the usage on standard output and exit 0, the usage says what each option does, and a
// command line that cannot be run is refused with one line, "PROGRAM: what", then the same usage, on
// standard error, exit 2 — for an unknown option, a number that is not whole or out of range, an
// option without the one it needs and a needed option missing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/RunProgram.h"

namespace game::app {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Args = std::vector<std::string>;

struct Program {
  std::string name;  // as its usage and refusals name it: "giftbox", "vemlo-demo joystick"
  std::string path;
  Args lead;  // what comes before the options: a demo's name
};

const std::vector<Program>& Programs() {
  static const std::string tools = VEMLO_TOOLS_DIR;
  static const std::vector<Program> programs = {
      {"giftbox", GIFTBOX_PROGRAM, {}},
      {"vemlo-demo audio", VEMLO_DEMO_PROGRAM, {"audio"}},
      {"vemlo-demo debug", VEMLO_DEMO_PROGRAM, {"debug"}},
      {"vemlo-demo effects", VEMLO_DEMO_PROGRAM, {"effects"}},
      {"vemlo-demo joystick", VEMLO_DEMO_PROGRAM, {"joystick"}},
      {"vemlo-demo scenes", VEMLO_DEMO_PROGRAM, {"scenes"}},
      {"masterdata-tree", tools + "/masterdata-tree", {}},
      {"masterdata-fetch", tools + "/masterdata-fetch", {}},
      {"ondemand-tree", tools + "/ondemand-tree", {}},
      {"ondemand-fetch", tools + "/ondemand-fetch", {}},
      {"storage-server", tools + "/storage-server", {}},
  };
  return programs;
}

const Program& Named(const std::string& name) {
  for (const auto& program : Programs())
    if (program.name == name) return program;
  throw std::invalid_argument("no program " + name);
}

engine::testing::ProgramResult RunAsAUser(const Program& program, const Args& args) {
  Args all = program.lead;
  all.insert(all.end(), args.begin(), args.end());
  return engine::testing::RunProgram(program.path, all, std::chrono::seconds(30));
}

// The usage as --help prints it; a failure when --help does not keep the convention.
std::string HelpOf(const Program& program) {
  const auto help = RunAsAUser(program, {"--help"});
  EXPECT_EQ(help.exitCode, 0) << program.name;
  EXPECT_EQ(help.err, "") << program.name;
  return help.out;
}

TEST(ProgramConvention, HelpPrintsTheUsageOnStandardOutputAndSaysWhatEveryOptionDoes) {
  for (const auto& program : Programs()) {
    SCOPED_TRACE(program.name);
    const std::string usage = HelpOf(program);
    EXPECT_THAT(usage, StartsWith("usage: " + program.name + " "));
    EXPECT_EQ(RunAsAUser(program, {"-h"}).out, usage);
    // Each row names an option or argument and then says what it does, on its line or the next.
    std::istringstream lines(usage);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    int options = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string& row = rows[i];
      if (!row.starts_with("  -") && !(row.size() > 2 && row[0] == ' ' && row[2] >= 'A' && row[2] <= 'Z')) continue;
      ++options;
      const bool described = (row.size() > 24 && row.find_first_not_of(' ', 24) != std::string::npos) ||
                             (i + 1 < rows.size() && rows[i + 1].starts_with(std::string(24, ' ')));
      EXPECT_TRUE(described) << "not described: " << row;
    }
    EXPECT_GE(options, 2) << "at least --help and one more";
    EXPECT_THAT(usage, HasSubstr("  -h, --help            print this usage and exit\n"));
  }
  const auto listing = engine::testing::RunProgram(VEMLO_DEMO_PROGRAM, {"--help"}, std::chrono::seconds(30));
  EXPECT_EQ(listing.exitCode, 0);
  EXPECT_EQ(listing.err, "");
  for (const char* demo : {"audio", "debug", "effects", "joystick", "scenes"}) EXPECT_THAT(listing.out, HasSubstr("\n  " + std::string(demo)));
}

// A refusal: exit 2, nothing on standard output, and on standard error its one line followed by the
// usage that --help prints.
void ExpectRefused(const Program& program, const Args& args, const std::string& says, const std::string& usage) {
  const auto refused = RunAsAUser(program, args);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, program.name + ": " + says + "\n" + usage);
}

TEST(ProgramConvention, AnUnknownOptionIsOneLineAndTheUsageOnStandardErrorWithExitTwo) {
  for (const auto& program : Programs()) {
    SCOPED_TRACE(program.name);
    ExpectRefused(program, {"--no-such-option"}, "unknown option \"--no-such-option\"", HelpOf(program));
  }
}

TEST(ProgramConvention, NumbersAreReadWholeAndOptionsThatNeedAnotherOrAreNeededAreChecked) {
  const Args fetch = {"--url", "u", "--repo", "r", "--branch", "b", "--public-key", "p.pem", "--store", "s.db", "NS"};
  const Args road = {"--url", "u", "--packaged", "p", "--data", "d", "hero"};
  const auto plus = [](Args first, const Args& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  const struct {
    const char* program;
    Args args;
    std::string says;
  } cases[] = {
      {"giftbox", {"--seed", "12abc"}, "--seed takes a whole number from 0 to 18446744073709551615, not \"12abc\""},
      {"giftbox", {"--seed", "-1"}, "--seed takes a whole number from 0 to 18446744073709551615, not \"-1\""},
      {"giftbox", {"--seed", "18446744073709551616"},
       "--seed takes a whole number from 0 to 18446744073709551615, not \"18446744073709551616\""},
      {"giftbox", {"--stage", "99999999999"}, "--stage takes a whole number from 1 to 2147483647, not \"99999999999\""},
      {"giftbox", {"--every", "5"}, "--every needs --snapshot"},
      {"giftbox", {"--autoplay", "--idle"}, "--autoplay and --idle cannot be used together"},
      {"giftbox", {"--data", "--seed", "4"}, "--data needs a value (DIR)"},
      {"vemlo-demo audio", {"--seed", "-1"}, "--seed takes a whole number from 0 to 18446744073709551615, not \"-1\""},
      {"vemlo-demo debug", {"--on-master"}, "--data is needed"},
      {"vemlo-demo effects", {"--every", "5"}, "--every needs --snapshot"},
      {"vemlo-demo joystick", {"--every", "5"}, "--every needs --snapshot"},
      {"vemlo-demo joystick", {"--snapshot", "d", "--every", "12abc"}, "--every takes a whole number from 1 to 2147483647, not \"12abc\""},
      {"vemlo-demo scenes", {"--frames", "-1"}, "--frames takes a whole number from 1 to 2147483647, not \"-1\""},
      {"masterdata-tree", {"src", "out", "--branch", "b", "--key", "k.pem"}, "--repo is needed"},
      {"masterdata-tree", {"src"}, "OUT is needed"},
      {"masterdata-fetch", plus(fetch, {"--timeout", "0"}), "--timeout takes a whole number from 1 to 2147483647, not \"0\""},
      {"masterdata-fetch", {"--url", "u", "--repo", "r", "--branch", "b", "--public-key", "p.pem", "--store", "s.db"},
       "at least one NS[.KEY] is needed"},
      {"ondemand-tree", {"a", "b", "c"}, "unexpected argument \"c\""},
      {"ondemand-fetch", plus(road, {"--collect"}), "--collect needs --facade"},
      {"ondemand-fetch", plus(road, {"--out", "o"}), "--out needs --facade"},
      {"storage-server", {"--root", "r", "--port", "70000"}, "--port takes a whole number from 0 to 65535, not \"70000\""},
      {"storage-server", {"--root", "r", "--password", "p"}, "--password needs --user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.says);
    const Program& program = Named(c.program);
    ExpectRefused(program, c.args, c.says, HelpOf(program));
  }
}

TEST(ProgramConvention, VemloDemoRefusesAMissingOrUnknownDemoWithItsListing) {
  const auto listing = engine::testing::RunProgram(VEMLO_DEMO_PROGRAM, {"--help"}, std::chrono::seconds(30)).out;
  const struct {
    Args args;
    std::string says;
  } cases[] = {
      {{}, "a demo NAME is needed"},
      {{"nosuch"}, "no demo named \"nosuch\""},
      {{"--fast"}, "unknown option \"--fast\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const auto refused = engine::testing::RunProgram(VEMLO_DEMO_PROGRAM, c.args, std::chrono::seconds(30));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "vemlo-demo: " + c.says + "\n" + listing);
  }
}

}  // namespace
}  // namespace game::app
