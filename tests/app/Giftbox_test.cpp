// The giftbox program as a user runs it: its journal and result line on standard output, what it
// says on standard error, its exit code, and what a data folder keeps for the next run. Every run
// carries a frame bound, and the wait for it a time bound.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/RunProgram.h"

namespace game::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Finished = engine::testing::ProgramResult;

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so a missing
// file shows up as a failed match and not as an exception.
std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test a new scratch folder, made before the test body and removed with all that the
// program left in it.
class GiftboxProgram : public ::testing::Test {
 protected:
  GiftboxProgram() {
    std::random_device seed;
    // The process id and a random number keep test processes that run at the same time out of each
    // other's folders.
    scratch = fs::temp_directory_path() / ("giftbox_program_" + std::to_string(::getpid()) + "_" + std::to_string(seed()));
    fs::create_directories(scratch);
  }
  ~GiftboxProgram() override { fs::remove_all(scratch); }

  // Runs the program with `args`; a run that outlives the time bound is killed and fails the test.
  static Finished Run(const std::vector<std::string>& args) {
    return engine::testing::RunProgram(GIFTBOX_PROGRAM, args, std::chrono::seconds(120));
  }

  fs::path scratch;
};

// Two runs, neither with a data folder: the win of stage 5 must leave no trace, so the second run
// is back at level 1.
TEST_F(GiftboxProgram, WithoutADataFolderItSaysNothingIsSavedAndTheNextRunStartsAtStageOne) {
  const Finished won = Run({"--stage", "5", "--seed", "3"});
  EXPECT_EQ(won.exitCode, 0) << won.err;
  EXPECT_EQ(won.LastLine(), "result: Win stage 5, saved stage: none (no --data)");
  EXPECT_THAT(won.out, HasSubstr("] state Win (nothing saved: no --data)\n"));
  EXPECT_THAT(won.out, Not(HasSubstr("saved stage now")));
  EXPECT_THAT(won.err, Not(HasSubstr("giftbox:")));
  EXPECT_THAT(won.err, Not(HasSubstr("[error]")));

  // An idle run stays on the home screen, whose journal line tells the starting level. It ends at
  // its frame limit without a result, hence exit code 1 although nothing went wrong.
  const Finished next = Run({"--idle", "--frames", "40"});
  EXPECT_EQ(next.exitCode, 1);
  EXPECT_THAT(next.out, HasSubstr("] state Home (level 1)\n"));
  EXPECT_THAT(next.err, HasSubstr("giftbox: no result after 40 frames"));
}

// Same pair of runs with one shared data folder: winning stage 5 stores 6, the next stage to play,
// and the second run must start at level 6.
TEST_F(GiftboxProgram, WithADataFolderTheWinIsSavedAndTheNextRunStartsThere) {
  const std::string data = (scratch / "data").string();
  const Finished won = Run({"--stage", "5", "--seed", "3", "--data", data});
  EXPECT_EQ(won.exitCode, 0) << won.err;
  EXPECT_EQ(won.LastLine(), "result: Win stage 5, saved stage 6");
  EXPECT_THAT(won.out, HasSubstr("] state Win (saved stage now 6)\n"));
  EXPECT_THAT(won.err, Not(HasSubstr("giftbox:")));
  // Looks for the key alone; that the stored number is right is shown by the second run.
  EXPECT_THAT(Contents(fs::path(data) / "preferences.json"), HasSubstr("\"USER_STAGE_NUM\""));

  const Finished next = Run({"--idle", "--frames", "40", "--data", data});
  EXPECT_EQ(next.exitCode, 1);
  EXPECT_THAT(next.out, HasSubstr("] state Home (level 6)\n"));
  EXPECT_THAT(next.err, HasSubstr("giftbox: no result after 40 frames"));
}

TEST_F(GiftboxProgram, ABadOptionIsRefusedWithExitCodeTwoAndTheUsage) {
  const Finished refused = Run({"--stage", "0"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err, HasSubstr("giftbox: --stage takes a whole number from 1 to 2147483647, not \"0\"\n"));
  EXPECT_THAT(refused.err, HasSubstr("usage: giftbox"));
}

// Here the options are well formed and the folder is at fault, so the exit code is 1 and not 2,
// and standard error holds the one message without the usage.
TEST_F(GiftboxProgram, AFolderItCannotWriteInIsToldByItsOptionBeforeTheStageIsPlayed) {
  // A plain file in the folder's place fails for every user, while permission bits would not stop
  // a run as root. The cases use the file itself and a path below it; for the latter the message
  // also names the file that blocks the way.
  const fs::path plain = scratch / "plain";
  std::ofstream(plain) << "a file where a folder should be";
  const struct {
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {{"--data", plain.string()}, "giftbox: --data \"" + plain.string() + "\": not a folder\n"},
      {{"--data", (plain / "x").string()}, "giftbox: --data \"" + (plain / "x").string() + "\": \"" + plain.string() + "\" is not a folder\n"},
      {{"--snapshot", (plain / "x").string()},
       "giftbox: --snapshot \"" + (plain / "x").string() + "\": \"" + plain.string() + "\" is not a folder\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const Finished refused = Run(c.arguments);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, c.says);
    EXPECT_EQ(refused.out, "") << "nothing was played";
  }
}

// Both folder options come before `--help` or the bad stage, so a program that made folders while
// still reading its options would leave them behind and fail here.
TEST_F(GiftboxProgram, HelpAndARefusedLineMakeNoFolder) {
  const fs::path data = scratch / "data";
  const fs::path shots = scratch / "shots";
  EXPECT_EQ(Run({"--data", data.string(), "--snapshot", shots.string(), "--help"}).exitCode, 0);
  EXPECT_EQ(Run({"--data", data.string(), "--snapshot", shots.string(), "--stage", "0"}).exitCode, 2);
  EXPECT_FALSE(fs::exists(data));
  EXPECT_FALSE(fs::exists(shots));
}

}  // namespace
}  // namespace game::app
