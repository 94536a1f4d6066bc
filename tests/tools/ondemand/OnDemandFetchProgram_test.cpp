// `ondemand-fetch` run as the program it is, against our storage server serving the example
// tree: its exit code for a good run, a failing run and a bad option, and what it says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/RunProgram.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

using ::testing::HasSubstr;

class OnDemandFetchProgram : public testing::FetchClientTest {
 protected:
  engine::testing::ProgramResult RunProgram(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--url", server->Url("/"), "--packaged", folder.File("tree/packaged"), "--data", folder.File("data")};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return engine::testing::RunProgram(ONDEMAND_FETCH_PROGRAM, arguments, std::chrono::seconds(60));
  }
};

TEST_F(OnDemandFetchProgram, ARunEndsZeroOneOrTwoAsItWentAndSaysWhy) {
  const auto good = RunProgram({"hero", "story.txt"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_THAT(good.out, HasSubstr("asset hero: data asset"));
  EXPECT_THAT(good.out, HasSubstr("asset story.txt: raw file (Encrypted), 52 bytes"));
  EXPECT_EQ(good.LastLine(), "unloaded every resource");

  const auto missing = RunProgram({"no-such-asset"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr(R"(ondemand-fetch: no asset "no-such-asset" in the catalog)"));

  const auto refused = engine::testing::RunProgram(ONDEMAND_FETCH_PROGRAM, {"--url"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err, HasSubstr("ondemand-fetch: "));
  EXPECT_THAT(refused.err, HasSubstr("usage: ondemand-fetch --url URL"));
}

}  // namespace
}  // namespace vemlo
