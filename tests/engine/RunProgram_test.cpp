// The launcher of the tests that run whole programs, on the shell: what it captures, the
// environment it passes, and the time bound that kills a program and fails the test.

#include "engine/RunProgram.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace engine::testing {
namespace {

using ::testing::HasSubstr;

ProgramResult Shell(const std::string& script, std::chrono::milliseconds bound = std::chrono::seconds(60),
                    const ProgramEnvironment& environment = {}) {
  return RunProgram("/bin/sh", {"-c", script}, bound, environment);
}

TEST(RunProgram, BothStreamsAndTheExitCodeAreCapturedHoweverMuchIsWritten) {
  const auto small = Shell("echo one; echo two; echo oops >&2; exit 3");
  EXPECT_EQ(small.exitCode, 3);
  EXPECT_EQ(small.out, "one\ntwo\n");
  EXPECT_EQ(small.err, "oops\n");
  EXPECT_EQ(small.LastLine(), "two");
  EXPECT_FALSE(small.timedOut);

  // Far more than a pipe holds, on both streams at once: neither side waits on the other.
  const auto large = Shell("head -c 1000000 /dev/zero | tr '\\0' o & head -c 1000000 /dev/zero | tr '\\0' e >&2; wait");
  EXPECT_EQ(large.exitCode, 0);
  EXPECT_EQ(large.out, std::string(1000000, 'o'));
  EXPECT_EQ(large.err, std::string(1000000, 'e'));

  EXPECT_EQ(Shell("read line; echo \"[$line]\"").out, "[]\n") << "standard input is empty";
  EXPECT_EQ(Shell("kill -9 $$").exitCode, -1) << "an end by a signal";
}

TEST(RunProgram, TheEnvironmentGivenIsSetOverTheTestsOwn) {
  ::setenv("VEMLO_RUN_PROGRAM_KEPT", "kept", 1);
  ::setenv("VEMLO_RUN_PROGRAM_PROBE", "old", 1);
  const auto run = Shell("printf '%s %s' \"$VEMLO_RUN_PROGRAM_PROBE\" \"$VEMLO_RUN_PROGRAM_KEPT\"", std::chrono::seconds(60),
                         {{"VEMLO_RUN_PROGRAM_PROBE", "new"}});
  ::unsetenv("VEMLO_RUN_PROGRAM_KEPT");
  ::unsetenv("VEMLO_RUN_PROGRAM_PROBE");
  EXPECT_EQ(run.out, "new kept");
}

TEST(RunProgram, AProgramPastItsBoundIsKilledWithWhatItStartedAndFailsTheTest) {
  ProgramResult run;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(run = Shell("echo started; sleep 30 & sleep 30", std::chrono::milliseconds(300)),
                          "did not end within 300 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(run.out, "started\n") << "what it wrote before is kept";

  EXPECT_NONFATAL_FAILURE(run = RunProgram("/no/such/program", {}), "could not start /no/such/program");
  EXPECT_EQ(run.exitCode, -1);
}

}  // namespace
}  // namespace engine::testing
