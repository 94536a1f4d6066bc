// The scripts a person runs first, run as they are: each build's progress on standard error with
// VEMLO_JOBS jobs (and nothing when there is nothing to build), standard output left to the program,
// `scripts/play --help` making no data folder, and the content roads keeping what they tell the user
// to open. The build is a stand-in cmake on PATH that logs how it was called, in a copy of the
// scripts, so these runs take seconds; the roads run the real tools of this build.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/RunProgram.h"

namespace game::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

// A missing file reads as an empty string, so a check on a log that was not written fails as a
// plain mismatch.
std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes an executable shell script, making its parent folders and replacing a file already there.
// The stream is a temporary, so the file is complete and closed before its permissions are set and
// before a test runs it.
void WriteScript(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n" << text;
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A copy of scripts/ whose setup does nothing, beside a cmake that logs its arguments and, when it
// builds, says what a build with work to do says (or, once `up-to-date` exists, what one without
// says), and programs that print what they were given.
class ScriptRuns : public ::testing::Test {
 protected:
  // The copy must come first: it does not overwrite, so a setup script written earlier would make
  // it throw, and a later copy could not leave the replaced setup in place.
  ScriptRuns() {
    fs::copy(fs::path(VEMLO_SOURCE_DIR) / "scripts", root() / "scripts", fs::copy_options::recursive);
    WriteScript(root() / "scripts/setup", "exit 0\n");
    // Each call appends its arguments to cmake.log as one line. A call whose first argument is not
    // `--build` then succeeds silently; a build prints its progress, which stops after the "Built
    // target engine" line when the marker file exists.
    WriteScript(root() / "bin/cmake",
                "echo \"$*\" >> \"" + (root() / "cmake.log").string() + "\"\n"
                "case \"$1\" in --build) ;; *) exit 0 ;; esac\n"
                "echo '[ 40%] Built target engine'\n"
                "[ -e \"" + (root() / "up-to-date").string() + "\" ] && exit 0\n"
                "echo '[ 70%] Building CXX object app/CMakeFiles/giftbox.dir/main.cpp.o'\n"
                "echo '[100%] Linking CXX executable giftbox'\n"
                "echo '[100%] Built target giftbox'\n");
    // These sit where the release build would put the programs. Each echoes its own name and
    // arguments, so standard output shows exactly what a script passed on.
    for (const char* program : {"build/release/app/giftbox", "build/release/app/vemlo-demo"})
      WriteScript(root() / program, "echo \"" + fs::path(program).filename().string() + " $*\"\n");
    fs::create_directories(home());
  }

  [[nodiscard]] const fs::path& root() const { return folder.Path(); }
  [[nodiscard]] fs::path home() const { return root() / "home"; }

  // Runs a script of the copy under bash. The fixture's bin folder leads PATH, so its cmake is
  // found before an installed one, while the rest of PATH still supplies the ordinary shell tools.
  // HOME points into the temporary folder, which keeps the user's own saved game out of the test.
  engine::testing::ProgramResult Script(const std::string& script, const Args& args, const std::string& jobs = "3") {
    return engine::testing::RunProgram("/bin/bash", [&] {
      Args all{(root() / script).string()};
      all.insert(all.end(), args.begin(), args.end());
      return all;
    }(), std::chrono::seconds(60),
                                       {{"PATH", (root() / "bin").string() + ":" + std::getenv("PATH")},
                                        {"HOME", home().string()},
                                        {"VEMLO_JOBS", jobs}});
  }

  engine::testing::TemporaryFolder folder;
};

// Checks what a script shows of a build and what it asks cmake for. The loop does not look at exit
// codes: the fixture has programs for giftbox and vemlo-demo but none for the road tools.
TEST_F(ScriptRuns, EachBuildShowsItsProgressOnStandardErrorWithTheJobsVemloJobsSets) {
  const struct {
    const char* script;
    Args args;
    const char* target;
  } cases[] = {
      {"scripts/play", {"--idle"}, "giftbox"},
      {"scripts/demo", {}, "vemlo-demo"},
      {"scripts/demo", {"joystick"}, "vemlo-demo"},
      {"scripts/roads/masterdata", {}, "tool_masterdata-tree"},
      {"scripts/roads/ondemand", {}, "tool_ondemand-tree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Without this, a target logged by an earlier case could satisfy a later one. Removing a file
    // that does not exist is no error, which covers the first case.
    fs::remove(root() / "cmake.log");
    const auto run = Script(c.script, c.args);
    // The prefix is eight characters long, so "scripts/roads/masterdata" becomes
    // "roads/masterdata", the name the script puts before its messages.
    const std::string name = std::string(c.script).substr(8);  // without "scripts/"
    EXPECT_THAT(run.err, HasSubstr(name + ": building "));
    // The 70% line must follow the heading directly, which proves that the 40% "Built target" line
    // between them was filtered out.
    EXPECT_THAT(run.err, HasSubstr("(release preset, 3 jobs)\n[ 70%] Building CXX object"));
    EXPECT_THAT(run.err, HasSubstr("[100%] Linking CXX executable"));
    EXPECT_THAT(run.err, Not(HasSubstr("Built target"))) << "up-to-date targets are left out";
    EXPECT_THAT(run.out, Not(HasSubstr("Building"))) << "standard output is the program's";
    EXPECT_THAT(Contents(root() / "cmake.log"), HasSubstr("--build --preset release -j 3 --target " + std::string(c.target)));
  }
  // The whole output is compared: play puts its data folder under HOME first and the user's own
  // arguments after it.
  const auto played = Script("scripts/play", {"--idle"});
  EXPECT_EQ(played.exitCode, 0) << played.err;
  EXPECT_EQ(played.out, "giftbox --data " + (home() / ".giftbox").string() + " --idle\n");
}

// The fake cmake still prints one "Built target" line here, so an empty standard error means the
// script dropped that line and also held back its "building" heading.
TEST_F(ScriptRuns, ABuildWithNothingToDoSaysNothing) {
  // Only the existence of this file counts; opening the stream is enough to create it.
  std::ofstream(root() / "up-to-date") << "";
  const auto run = Script("scripts/demo", {"effects"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "vemlo-demo effects\n");
}

// The bad counts cover zero, a word, a negative number and digits with a tail, which must not be
// read as 12.
TEST_F(ScriptRuns, AVemloJobsThatIsNoCountIsRefusedBeforeAnythingIsBuilt) {
  for (const char* jobs : {"0", "four", "-2", "12abc"}) {
    SCOPED_TRACE(jobs);
    const auto run = Script("scripts/play", {}, jobs);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "play: VEMLO_JOBS takes a whole number from 1 to 999, not '" + std::string(jobs) + "'\n");
    // The log may be absent or may hold calls that build nothing; just a `--build` entry is a
    // failure. The existence check comes first so that no missing file is read.
    EXPECT_FALSE(fs::exists(root() / "cmake.log") && Contents(root() / "cmake.log").find("--build") != std::string::npos);
  }
}

// Help runs first because its output is also the expected tail of the refusal: one line with the
// script's name, then the same usage.
TEST_F(ScriptRuns, EachScriptPrintsItsUsageForHelpAndRefusesWhatItDoesNotTake) {
  // setup and check-layers as they stand: they read nothing before their line.
  const std::string source = VEMLO_SOURCE_DIR;
  // setup has to come from the source tree, since the fixture replaced the copied one with a
  // script that exits at once and prints no usage.
  const struct {
    std::string script;
    std::string name;
  } cases[] = {
      {(root() / "scripts/test").string(), "test"},
      {source + "/scripts/setup", "setup"},
      {source + "/scripts/check-layers", "check-layers"},
      {(root() / "scripts/roads/masterdata").string(), "roads/masterdata"},
      {(root() / "scripts/roads/ondemand").string(), "roads/ondemand"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto help = engine::testing::RunProgram(c.script, {"--help"}, std::chrono::seconds(30));
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_THAT(help.out, ::testing::StartsWith("usage: scripts/"));
    const auto refused = engine::testing::RunProgram(c.script, {"--bogus"}, std::chrono::seconds(30));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, c.name + ": unknown option \"--bogus\"\n" + help.out);
  }
  EXPECT_FALSE(fs::exists(root() / "cmake.log")) << "nothing was built";
  // The first match is the echo of the fake vemlo-demo, showing that the script hands `--help` on
  // to it. The list of content roads can only come from the script itself.
  const auto listed = Script("scripts/demo", {"--help"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_THAT(listed.out, HasSubstr("vemlo-demo --help\n"));
  EXPECT_THAT(listed.out, HasSubstr("content roads (scripts/demo NAME, against a local server):\n  masterdata\n  ondemand\n"));
}

// A normal play passes HOME/.giftbox as the data folder; asking for help must not leave that
// folder behind.
TEST_F(ScriptRuns, PlayHelpMakesNoDataFolder) {
  const auto run = Script("scripts/play", {"--help"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("--help"));
  EXPECT_FALSE(fs::exists(home() / ".giftbox"));
}

// The roads with the tools of this build, through their real work on 127.0.0.1.
TEST_F(ScriptRuns, TheOnDemandRoadKeepsTheTexturesItTellsTheUserToOpen) {
  // This runs the script in the source tree, not the fixture's copy, with VEMLO_ROAD_TOOLS naming
  // the folder of built tools. The textures go into the fixture's temporary folder.
  const auto run = engine::testing::RunProgram("/bin/bash", {fs::path(VEMLO_SOURCE_DIR) / "scripts/roads/ondemand", "--out",
                                                             (root() / "textures").string()},
                                               std::chrono::seconds(120), {{"VEMLO_ROAD_TOOLS", VEMLO_TOOLS_DIR}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("textures written as PNG files to " + (root() / "textures").string() + " (kept):\n"));
  EXPECT_THAT(run.out, HasSubstr("palette.png\n"));
  EXPECT_TRUE(fs::is_regular_file(root() / "textures/palette.png"));

  // Without `--out` the road chooses the folder itself, so the test has to learn the path from
  // what the road prints.
  const auto listed = engine::testing::RunProgram("/bin/bash", {fs::path(VEMLO_SOURCE_DIR) / "scripts/roads/ondemand"},
                                                  std::chrono::seconds(120), {{"VEMLO_ROAD_TOOLS", VEMLO_TOOLS_DIR}});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const auto told = listed.out.find("textures written as PNG files to ");
  // Must be fatal: adding 33 to npos would wrap round to 32, and a wrong path would be cut out and
  // later passed to remove_all.
  ASSERT_NE(told, std::string::npos);
  // The searched phrase is 33 characters long, so the path starts at told + 33 and runs up to "
  // (kept)".
  const std::string kept = listed.out.substr(told + 33, listed.out.find(" (kept)", told) - told - 33);
  EXPECT_TRUE(fs::is_regular_file(fs::path(kept) / "palette.png")) << kept << " was removed after the road told of it";
  // The road leaves this folder in place on purpose, so the test clears it away itself.
  fs::remove_all(kept);
}

// Besides the exit code, the output must show a Stage title and must contain "OK=0" nowhere, so a
// road that ends normally can still fail here on what it printed.
TEST_F(ScriptRuns, TheMasterDataRoadFetchesEveryExampleNamespace) {
  const auto run = engine::testing::RunProgram("/bin/bash", {fs::path(VEMLO_SOURCE_DIR) / "scripts/roads/masterdata"},
                                               std::chrono::seconds(120), {{"VEMLO_ROAD_TOOLS", VEMLO_TOOLS_DIR}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Stage.title="));
  EXPECT_THAT(run.out, Not(HasSubstr("OK=0")));
}

}  // namespace
}  // namespace game::app
