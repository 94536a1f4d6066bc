// The game executable's command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace game::app {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, ReadsEveryOption) {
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

  const auto defaults = CommandLine::Parse({});
  EXPECT_EQ(defaults.mode, Options::Mode::Autoplay);
  EXPECT_FALSE(defaults.stage);
  EXPECT_FALSE(defaults.dataDir);
  EXPECT_FALSE(defaults.seed);
  EXPECT_FALSE(defaults.snapshotDir);
  EXPECT_EQ(CommandLine::Parse({"--autoplay"}).mode, Options::Mode::Autoplay);
  EXPECT_TRUE(CommandLine::Parse({"--help"}).help);
}

struct BadLine {
  Args arguments;
  const char* says;
};

TEST(CommandLine, TheHelpSaysWhatAChosenStageDoesToTheSavedOne) {
  EXPECT_NE(CommandLine::Usage().find("saves N + 1 even when the stage saved before was higher"), std::string::npos);
}

TEST(CommandLine, RefusesWhatItCannotRunAndSaysWhy) {
  const BadLine cases[] = {
      {{"--autoplay", "--idle"}, "cannot be used together"},
      {{"--stage"}, "--stage needs a value"},
      {{"--stage", "0"}, "--stage must be between 1"},
      {{"--stage", "-2"}, "--stage must be between 1"},
      {{"--stage", "12abc"}, "--stage needs a whole number, not \"12abc\""},
      {{"--stage", "3000000000"}, "--stage must be between 1 and 2147483647, not 3000000000"},
      {{"--stage", "-99999999999"}, "--stage must be between 1 and 2147483647"},
      {{"--stage", "1.5"}, "--stage needs a whole number, not \"1.5\""},
      {{"--stage", ""}, "--stage needs a whole number, not \"\""},
      {{"--frames", "0"}, "--frames must be between 1"},
      {{"--seed", "-1"}, "--seed must be between 0 and 18446744073709551615, not -1"},
      {{"--seed", "18446744073709551616"}, "--seed must be between 0 and 18446744073709551615"},
      {{"--snapshot", "d", "--snapshot-width", "8"}, "--snapshot-width must be between 16 and 4096, not 8"},
      {{"--stage", "2", "--stage", "3"}, "--stage is given more than once"},
      {{"--data", "a", "--seed", "1", "--data", "a"}, "--data is given more than once"},
      {{"--idle", "--idle"}, "--idle is given more than once"},
      {{"--help", "-h"}, "-h is given more than once"},
      {{"--every", "5"}, "need --snapshot DIR"},
      {{"--snapshot", "d", "--every", "0"}, "--every must be between 1"},
      {{"--data", ""}, "--data needs a folder"},
      {{"--fast"}, "unknown argument \"--fast\""},
      {{"autoplay"}, "unknown argument \"autoplay\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    try {
      (void)CommandLine::Parse(c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const CommandLineError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace game::app
