// The fetch client as a person runs it: its arguments, and one run against our server that prints
// rows and flags, with the exit code telling whether a loader ended with an error flag.

#include "tools/masterdata-fetch/MasterDataFetch.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/masterdata/MasterDataServerTestSupport.h"

namespace vemlo::testing {
namespace {

// The client makes a world, a pump and a system of its own, as the program does: the fixture's
// class-wide registrations are cleared before each run.
class MasterDataFetchThreads : public MasterDataServerTest {
 protected:
  int Run(const tools::MasterDataFetchOptions& options, std::ostringstream& out) {
    ClassWideReset::Reset();
    MasterDataSystem::ResetForTests();
    std::ostringstream err;
    const int code = tools::MasterDataFetch::Run(options, out, err);
    EXPECT_EQ(err.str(), "");
    return code;
  }
};

TEST_F(MasterDataFetchThreads, PrintsRowsAndFlagsAndFailsOnAnErrorFlag) {
  const auto tree = BuildTree({{"Stage", "Stage.first,10\nStage.title,Gift boxes"}});
  StartServer();
  auto options = tools::MasterDataFetch::Parse({"--url", server->Url(""), "--repo", kRepo, "--branch", "main", "--public-key",
                                                tree.public_key_file, "--store", folder.File("fetch.db"), "Stage", "Stage.title"});
  options.tmp_folder = folder.File("mdtmp");
  options.timeout_seconds = 20;
  std::ostringstream out;
  EXPECT_EQ(Run(options, out), 0);
  EXPECT_EQ(out.str(),
            "Stage: first=10 title=Gift boxes\n"
            "  OK=1 NotFoundError=0 DownloadError=0\n"
            "Stage.title=Gift boxes\n"
            "  OK=1 NotFoundError=0 DownloadError=0\n");
  options.requests = {"Stage.none"};
  options.from_cache = true;
  std::ostringstream missing;
  EXPECT_EQ(Run(options, missing), 1);
  EXPECT_EQ(missing.str(), "Stage.none=\n  OK=0 NotFoundError=1 DownloadError=0\n");
}

TEST(MasterDataFetchArguments, BadArgumentsAreRefusedWithTheReason) {
  const struct {
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {
      {{"--url", "http://127.0.0.1:1", "NS"}, "--repo is needed"},
      {{"--url", "u", "--repo", "r", "--branch", "b", "--public-key", "p", "--store", "s"}, "at least one NS[.KEY] is needed"},
      {{"--colour", "x"}, "unknown option \"--colour\""},
      {{"--url"}, "--url needs a value (URL)"},
      {{"--timeout", "soon"}, "--timeout takes a whole number from 1 to 2147483647, not \"soon\""},
  };
  for (const auto& c : cases) {
    try {
      (void)tools::MasterDataFetch::Parse(c.arguments);
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const cli::UsageError& error) {
      EXPECT_EQ(error.what(), std::string(c.says));
    }
  }
}

}  // namespace
}  // namespace vemlo::testing
