// The fetch client's plain road against our storage server and a tree from the builder: what it
// says about the catalog and each bundle step, how it ends when the catalog or a file fails, and
// its options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "content/ondemand/OndemandResourceManager.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "engine/Log.h"
#include "tests/tools/ondemand/FaultyHostStore.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"
#include "tools/ondemand-fetch/OnDemandFetch.h"

namespace vemlo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class OnDemandFetchThreads : public testing::FetchClientTest {};

TEST_F(OnDemandFetchThreads, ASecondRunReusesWhatTheFirstCachedAndADamagedFileIsFetchedAgain) {
  ASSERT_EQ(Run({"hero", "story.txt"}), 0) << err.str();
  for (const char* line : {"key file: read", "catalog: fetched and indexed", "bundle step base: copy from the packaged folder",
                           "bundle step common: download", "bundle step hero: download", "asset hero: data asset ",
                           "asset story.txt: raw file (Encrypted), 52 bytes", "unloaded every resource"})
    EXPECT_THAT(out.str(), HasSubstr(line));

  server->ClearJournal();
  ASSERT_EQ(Run({"hero"}), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("catalog: reused from the store"));
  EXPECT_THAT(out.str(), HasSubstr("bundle step hero: cached file"));
  EXPECT_EQ(server->Journal().size(), 1u) << "only the hash file";

  // A cached file whose CRC no longer matches is fetched again, and said so.
  const auto cached = folder.File("data/ab/hero.bin");
  {
    std::fstream file(cached, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(10);
    file.put('\x5a');
  }
  server->ClearJournal();
  ASSERT_EQ(Run({"hero"}), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("bundle step hero: download"));
  EXPECT_THAT(out.str(), Not(HasSubstr("bundle step hero: cached file")));
  EXPECT_EQ(server->Journal("/Android/" + ServedName("hero")).size(), 1u);
}

TEST_F(OnDemandFetchThreads, ACatalogThatFailsEndsTheRunAtOnceWithItsReason) {
  testing::WriteAll(folder.File("tree/server/Android/catalog_" + tree.catalogHash + ".enc"), engine::AsBytes("not a catalog"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"hero"}), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "it does not wait for its time bound";
  EXPECT_THAT(err.str(), HasSubstr("the catalog is not ready: catalog decode failed"));
  EXPECT_THAT(err.str(), Not(HasSubstr("time-out")));
}

TEST_F(OnDemandFetchThreads, AFileThatCannotBeFetchedIsReportedInWordsAndFailsTheRun) {
  tools::PathFaults faults;
  faults.fail_first = 1000;
  faults.fail_status = 404;
  server->SetFaults("/Android/" + ServedName("story"), faults);
  EXPECT_EQ(Run({"story.txt", "stats"}), 1);
  EXPECT_THAT(err.str(), HasSubstr(R"(ondemand-fetch: "story.txt": )"));
  EXPECT_THAT(err.str(), HasSubstr(R"(The on-demand resource "story" could not be fetched.)"));
  EXPECT_THAT(err.str(), Not(HasSubstr("no file at")));
  EXPECT_THAT(out.str(), HasSubstr("asset stats: data asset")) << "the other names still load";
}

// The client on a tree of one bundle with the N-th call of its store failing, for every N until a
// run passes: a run that lost a store write it depends on exits non-zero and says why, and no
// failure leaves a step waiting until the time bound.
TEST(OnDemandFetchFaults, ARunWithAFailingStoreCallExitsNonZeroUnlessItLostNothing) {
  testing::DownloadStateReset reset;
  engine::testing::TemporaryFolder folder;
  const auto tree = tools::OnDemandTreeBuilder::Build(
      testing::MakeSource(folder, testing::OneAssetBundles({{"solo", 1}}), {{"solo.json", testing::RecordWith("Solo")}}), folder.File("tree"));
  tools::StorageServer::Options server_options;
  server_options.root = folder.File("tree/server");
  tools::StorageServer server(server_options);
  const auto& entry = tree.catalog.m_AssetBundleList.at(0);
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    ASSERT_LT(n, 200) << "the run never got through";
    OndemandResourceManager::ResetForTests();
    const auto data = folder.File("data" + std::to_string(n));
    std::filesystem::create_directories(data);
    auto real = std::make_shared<engine::SqliteKeyValueStore>(data + "/store.db");
    auto faulty = std::make_shared<testing::FaultyHostStore>(*real);
    faulty->FailCallAt(n);
    auto options = tools::FetchOptions::Parse({"--url", server.Url("/"), "--packaged", folder.File("tree/packaged"), "--data", data, "solo"});
    options.bound = std::chrono::seconds(20);
    std::ostringstream out;
    std::ostringstream err;
    auto log = engine::Log::Capture();
    const int code = tools::RunFetch(options, faulty, out, err);
    engine::Log::Reset();
    const bool reached = faulty->Failed();
    // What a clean run keeps: the catalog's hash and the hash of the cached bundle.
    HostKeyValueLocator kept(real);
    const bool lost_nothing =
        KeyValueLocatorUtil::GetString(kept, OndemandResourceManager::K_CATALOG_HASH) == tree.catalogHash &&
        KeyValueLocatorUtil::GetString(kept, std::string(OndemandResourceManager::K_ASSETBUNDLE_HASH_PREFIX) + "solo") == entry.m_Hash;
    if (!reached) {
      EXPECT_EQ(code, 0) << err.str();
      EXPECT_TRUE(lost_nothing);
      break;
    }
    EXPECT_TRUE(code != 0 || lost_nothing) << "exit 0 after losing a write\n" << out.str();
    if (code != 0) {
      EXPECT_THAT(err.str(), HasSubstr("ondemand-fetch: ")) << "the failure is told";
    }
    EXPECT_THAT(err.str(), Not(HasSubstr("time-out"))) << "a store failure ends what waits on it";
  }
  OndemandResourceManager::ResetForTests();
  engine::HostFolders::ResetForTests();
}

TEST(OnDemandFetchOptionsTest, MissingOrUnknownOptionsAreRefused) {
  const std::vector<std::vector<std::string>> bad = {
      {"--packaged", "p", "--data", "d", "hero"},
      {"--url", "u", "--data", "d", "hero"},
      {"--url", "u", "--packaged", "p", "hero"},
      {"--url", "u", "--packaged", "p", "--data", "d"},
      {"--url", "u", "--packaged", "p", "--data", "d", "--fast", "hero"},
      {"--url"},
  };
  for (const auto& arguments : bad) EXPECT_THROW((void)tools::FetchOptions::Parse(arguments), cli::UsageError) << arguments.size();
  const auto options = tools::FetchOptions::Parse({"--url", "u", "--packaged", "p", "--data", "d", "hero", "palette"});
  EXPECT_EQ(options.names, (std::vector<std::string>{"hero", "palette"}));
  EXPECT_FALSE(options.facade);
}

}  // namespace
}  // namespace vemlo
