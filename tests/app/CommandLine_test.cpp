// The game executable's command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace game::app {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, ReadsEveryOption) {
  // The seed is 2^64 - 1, the largest unsigned 64-bit value, so a parser that went through a
  // signed type would fail here.
  const auto options = CommandLine::Parse({"--idle", "--stage", "7", "--data", "/tmp/d", "--frames", "900", "--seed",
                                           "18446744073709551615", "--snapshot", "shots", "--every", "5",
                                           "--snapshot-width", "540"});
  EXPECT_EQ(options.mode, Options::Mode::Idle);
  EXPECT_EQ(options.stage, 7);
  EXPECT_EQ(options.dataDir, "/tmp/d");
  EXPECT_EQ(options.maxFrames, 900);
  EXPECT_EQ(options.seed, 18446744073709551615ull);
  EXPECT_EQ(options.snapshotDir, "shots");
  EXPECT_EQ(options.snapshotEvery, 5);
  EXPECT_EQ(options.snapshotWidth, 540);

  // With no arguments the stage, data folder, seed and snapshot folder stay unset, so a caller can
  // tell "not given" from a given value. The defaults of the numeric frame and snapshot settings
  // are not pinned here.
  const auto defaults = CommandLine::Parse({});
  EXPECT_EQ(defaults.mode, Options::Mode::Autoplay);
  EXPECT_FALSE(defaults.stage);
  EXPECT_FALSE(defaults.dataDir);
  EXPECT_FALSE(defaults.seed);
  EXPECT_FALSE(defaults.snapshotDir);
  EXPECT_EQ(CommandLine::Parse({"--autoplay"}).mode, Options::Mode::Autoplay);
  EXPECT_TRUE(CommandLine::Parse({"--help"}).help);
}

// A command line that must be refused, with the whole message expected from the exception, not a
// part of it.
struct BadLine {
  Args arguments;
  const char* says;
};

// Pins a phrase of the usage text, so rewording that sentence means changing this test too.
TEST(CommandLine, TheHelpSaysWhatAChosenStageDoesToTheSavedOne) {
  EXPECT_NE(CommandLine::Usage().find("saves N + 1 even when the stage saved before was higher"), std::string::npos);
}

// Each line must throw UsageError. Another exception type is not caught here, so it would end the
// test and leave the later cases unchecked.
TEST(CommandLine, RefusesWhatItCannotRunAndSaysWhy) {
  // The numbers probe both ends of a range and half-read input: 3000000000 is too big for a 32-bit
  // int, and "12abc" must not pass as 12. An empty value counts as a missing one, and an option
  // name is not taken as a value, so `--data --seed 4` lacks its folder. Repeating an option is
  // refused even when both values are equal.
  const BadLine cases[] = {
      {{"--autoplay", "--idle"}, "--autoplay and --idle cannot be used together"},
      {{"--stage"}, "--stage needs a value (N)"},
      {{"--stage", "0"}, "--stage takes a whole number from 1 to 2147483647, not \"0\""},
      {{"--stage", "-2"}, "--stage takes a whole number from 1 to 2147483647, not \"-2\""},
      {{"--stage", "12abc"}, "--stage takes a whole number from 1 to 2147483647, not \"12abc\""},
      {{"--stage", "3000000000"}, "--stage takes a whole number from 1 to 2147483647, not \"3000000000\""},
      {{"--stage", "-99999999999"}, "--stage takes a whole number from 1 to 2147483647, not \"-99999999999\""},
      {{"--stage", "1.5"}, "--stage takes a whole number from 1 to 2147483647, not \"1.5\""},
      {{"--stage", ""}, "--stage needs a value (N)"},
      {{"--frames", "0"}, "--frames takes a whole number from 1 to 9223372036854775807, not \"0\""},
      {{"--seed", "-1"}, "--seed takes a whole number from 0 to 18446744073709551615, not \"-1\""},
      {{"--seed", "12abc"}, "--seed takes a whole number from 0 to 18446744073709551615, not \"12abc\""},
      {{"--seed", "18446744073709551616"}, "--seed takes a whole number from 0 to 18446744073709551615, not \"18446744073709551616\""},
      {{"--snapshot", "d", "--snapshot-width", "8"}, "--snapshot-width takes a whole number from 16 to 4096, not \"8\""},
      {{"--stage", "2", "--stage", "3"}, "--stage is given more than once"},
      {{"--data", "a", "--seed", "1", "--data", "a"}, "--data is given more than once"},
      {{"--idle", "--idle"}, "--idle is given more than once"},
      {{"--every", "5"}, "--every needs --snapshot"},
      {{"--snapshot-width", "300"}, "--snapshot-width needs --snapshot"},
      {{"--snapshot", "d", "--every", "0"}, "--every takes a whole number from 1 to 2147483647, not \"0\""},
      {{"--data", "--seed", "4"}, "--data needs a value (DIR)"},
      {{"--data", ""}, "--data needs a value (DIR)"},
      {{"--fast"}, "unknown option \"--fast\""},
      {{"autoplay"}, "unexpected argument \"autoplay\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    try {
      (void)CommandLine::Parse(c.arguments);
      // Reached when Parse returns without throwing. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const vemlo::cli::UsageError& error) {
      // Building a std::string makes this a comparison of text; two C strings would be compared by
      // address.
      EXPECT_EQ(error.what(), std::string(c.says));
    }
  }
}

}  // namespace
}  // namespace game::app
