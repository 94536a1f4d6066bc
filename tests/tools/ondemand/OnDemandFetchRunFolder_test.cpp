// `ondemand-fetch` keeps its partial files in a folder of its own run, below the system's
// temporary folder, gone when it ends: two runs at once, each with its data folder, both end well
// and leave nothing in the temporary folder (not even the user's shared cache folder).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "engine/RunProgram.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

class OnDemandFetchRunFolder : public testing::FetchClientTest {
 protected:
  engine::testing::ProgramResult RunProgram(const std::string& data) {
    return engine::testing::RunProgram(
        ONDEMAND_FETCH_PROGRAM, {"--url", server->Url("/"), "--packaged", folder.File("tree/packaged"), "--data", folder.File(data), "hero", "story.txt"},
        std::chrono::seconds(60), {{"TMPDIR", folder.File("system-tmp")}});
  }
};

TEST_F(OnDemandFetchRunFolder, TwoRunsAtOnceLeaveNothingInTheTemporaryFolder) {
  std::filesystem::create_directories(folder.File("system-tmp"));
  engine::testing::ProgramResult first;
  std::thread other([&] { first = RunProgram("data-1"); });
  engine::testing::ProgramResult second = RunProgram("data-2");
  other.join();
  for (const auto* run : {&first, &second}) {
    EXPECT_EQ(run->exitCode, 0) << run->err;
    EXPECT_EQ(run->LastLine(), "unloaded every resource");
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.File("system-tmp")));
}

}  // namespace
}  // namespace vemlo
