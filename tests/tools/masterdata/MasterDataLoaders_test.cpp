// Loaders against our storage server: rows, tables and multi-loaders from one data file, shared
// downloads, namespaces and rows that are missing, a file that fails its checksum, and the typed
// getters and generic loaders.

#include <gtest/gtest.h>

#include <map>

#include "content/masterdata/MasterDataLoader.h"
#include "tools/masterdata/MasterDataServerTestSupport.h"

namespace vemlo::testing {
namespace {

struct Score {
  int score = 0;
};
void from_json(const nlohmann::json& json, Score& value) { value.score = json.at("score").get<int>(); }

class MasterDataLoadersThreads : public MasterDataServerTest {
 protected:
  tools::MasterDataTreeResult StartReady(const std::map<std::string, std::string>& namespaces) {
    auto tree = BuildTree(namespaces);
    StartSystem();
    system->LoadInit();
    EXPECT_TRUE(Settle());
    EXPECT_TRUE(system->IsCatalogReady());
    return tree;
  }
};

TEST_F(MasterDataLoadersThreads, RowsTablesAndMultiLoadersReadOneFile) {
  const auto tree = StartReady({{"A", "A.x,1,2\ny,3\nA.c,a\nA.n,42"}});
  const auto row = MasterDataSystem::CreateLoader("A", "x");
  const auto table = MasterDataSystem::CreateTableLoader("A");
  const auto multi = MasterDataSystem::CreateMultiLoader("A", {"x", "c"});
  const auto partly = MasterDataSystem::CreateMultiLoader("A", {"x", "none"});
  ASSERT_TRUE(LoadAll(row, table, multi, partly));
  EXPECT_EQ(DataRequests(tree, "A"), 1u) << "every loader of the namespace waits on one download";
  EXPECT_TRUE(row->OK());
  EXPECT_FALSE(row->Error());
  EXPECT_EQ(row->GetRaw(), "1,2");
  EXPECT_EQ(Stored("_ENTRY__y"), "3");
  EXPECT_EQ(table->Get<std::string>(), (std::map<std::string, std::string>{{"x", "1,2"}, {"", "3"}, {"c", "a"}, {"n", "42"}}));
  EXPECT_TRUE(multi->OK());
  EXPECT_EQ(multi->Get<std::string>(), (std::vector<std::string>{"1,2", "a"}));
  EXPECT_FALSE(partly->OK()) << "the flags of a multi-loader hold for every loader";
  EXPECT_FALSE(partly->Error());
  EXPECT_TRUE(partly->Loaders()[1]->NotFoundError());
  EXPECT_EQ(MasterDataSystem::CreateLoader("A", "n")->Get<int>(), 42);
  EXPECT_THROW((void)row->Get<int>(), engine::FormatError);

  // Loaded and current: the next loader answers from the local check without a download.
  const auto again = MasterDataSystem::CreateLoader("A", "c");
  ASSERT_TRUE(LoadAll(again));
  EXPECT_TRUE(again->OK());
  EXPECT_EQ(DataRequests(tree, "A"), 1u);
}

TEST_F(MasterDataLoadersThreads, MissingNamespacesAndRows) {
  const auto tree = StartReady({{"A", "A.x,1"}, {"E", ""}});
  const auto noNamespace = MasterDataSystem::CreateLoader("Z", "x");
  ASSERT_TRUE(LoadAll(noNamespace));
  EXPECT_TRUE(noNamespace->NotFoundError());
  EXPECT_FALSE(noNamespace->OK());
  EXPECT_EQ(server->Journal().size(), Requests("hash.json") + CatalogRequests(tree)) << "no download for a namespace the catalog lacks";

  const auto noRow = MasterDataSystem::CreateLoader("A", "none");
  ASSERT_TRUE(LoadAll(noRow));
  EXPECT_TRUE(noRow->NotFoundError());
  EXPECT_EQ(DataRequests(tree, "A"), 1u) << "a missing row is known after the download";

  const auto empty = MasterDataSystem::CreateTableLoader("E");
  ASSERT_TRUE(LoadAll(empty));
  EXPECT_TRUE(empty->OK()) << "a namespace without rows can be stored";
  EXPECT_TRUE(empty->Get<std::string>().empty());
}

TEST_F(MasterDataLoadersThreads, ARowDroppedOnARebuildIsNotFoundAndGoneFromTheStore) {
  StartReady({{"A", "A.x,1\nA.y,2"}});
  const auto table = MasterDataSystem::CreateTableLoader("A");
  const auto y = MasterDataSystem::CreateLoader("A", "y");
  ASSERT_TRUE(LoadAll(table, y));
  ASSERT_TRUE(y->OK());
  ASSERT_EQ(y->GetRaw(), "2");

  const auto tree = BuildTree({{"A", "A.x,1"}});
  system->LoadInit();
  ASSERT_TRUE(Settle());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const auto again = MasterDataSystem::CreateTableLoader("A");
    const auto dropped = MasterDataSystem::CreateLoader("A", "y");
    ASSERT_TRUE(LoadAll(again, dropped));
    EXPECT_EQ(again->Get<std::string>(), (std::map<std::string, std::string>{{"x", "1"}}));
    EXPECT_TRUE(dropped->NotFoundError());
    EXPECT_FALSE(dropped->OK());
    EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, "_ENTRY__A.y"));
    EXPECT_EQ(DataRequests(tree, "A"), static_cast<std::size_t>(run)) << "a missing row is looked for in the file, as any missing row is";
  }
}

TEST_F(MasterDataLoadersThreads, AChecksumFailureGivesEveryWaitingLoaderADownloadError) {
  const auto tree = StartReady({{"A", "A.x,1"}, {"B", "B.y,2"}});
  // B's file under A's name: it decrypts (the iv only touches the dropped block) but its CRC is B's.
  const auto bFile = ReadAll(folder.File("www/repo/main/" + Entry(tree, "B").BuildMasterDataFileName()));
  Serve("repo/main/" + Entry(tree, "A").BuildMasterDataFileName(), bFile);
  const auto one = MasterDataSystem::CreateLoader("A", "x");
  const auto two = MasterDataSystem::CreateTableLoader("A");
  ASSERT_TRUE(LoadAll(one, two));
  for (const IMasterDataLoader* loader : {static_cast<IMasterDataLoader*>(one.get()), static_cast<IMasterDataLoader*>(two.get())}) {
    EXPECT_TRUE(loader->DownloadError());
    EXPECT_FALSE(loader->OK());
  }
  EXPECT_EQ(system->ErrorCount(), 1);
  EXPECT_NE(Stored("_HASH__A"), Entry(tree, "A").H);

  // Served right again: the next Load asks again, and the error flag stays set beside OK.
  BuildTree({{"A", "A.x,1"}, {"B", "B.y,2"}});
  ASSERT_TRUE(LoadAll(one));
  EXPECT_TRUE(one->OK());
  EXPECT_TRUE(one->Error()) << "error flags are never cleared";
  EXPECT_EQ(system->ErrorCount(), 0);
}

TEST_F(MasterDataLoadersThreads, GenericLoadersConvertWhatTheyStored) {
  StartReady({{"N", "N.count,7\nN.ratio,0.5\nN.on,true"}, {"P", "P.red,{\"score\":3}\nP.blue,{\"score\":5}"}});
  int count = 0;
  std::map<std::string, Score> scores;
  std::vector<std::string> texts;
  bool missingFailed = false;
  group->AddTask(MasterDataSystem::Load<int>("N", "count")->then([&](int value) { count = value; }), 0);
  group->AddTask(MasterDataSystem::LoadTable<Score>("P")->then([&](std::map<std::string, Score> value) { scores = std::move(value); }), 0);
  group->AddTask(MasterDataSystem::LoadMulti<std::string>("N", {"ratio", "on"})->then([&](std::vector<std::string> v) { texts = std::move(v); }), 0);
  group->AddTask(MasterDataSystem::Load<int>("N", "none")->failed([&](Exception) { missingFailed = true; }), 0);
  ASSERT_TRUE(FramesUntil([&] { return count != 0 && !scores.empty() && !texts.empty() && missingFailed; }));
  EXPECT_EQ(count, 7);
  EXPECT_EQ(scores.at("red").score, 3);
  EXPECT_EQ(scores.at("blue").score, 5);
  EXPECT_EQ(texts, (std::vector<std::string>{"0.5", "true"}));
  const auto ratio = MasterDataSystem::CreateLoader("N", "ratio");
  EXPECT_FLOAT_EQ(ratio->Get<float>(), 0.5f);
  EXPECT_TRUE(MasterDataSystem::CreateLoader("N", "on")->Get<bool>());
}

}  // namespace
}  // namespace vemlo::testing
