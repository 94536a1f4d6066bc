// The whole on-demand road against our storage server, with real SQLite and the frame loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/bundles/BundleAssets.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "tests/tools/ondemand/FaultyHostStore.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

using testing::OnDemandRoadTest;
using tools::OnDemandSampleRecord;

// Takes the manager through whole runs: build a tree, serve it, start, load, unload, then start
// again or initialise again over the same store and data folder. The server's journal shows what
// was really fetched, so a test clears it just before the stretch it wants to count. A changed
// catalog is played by building a second tree in folders of its own and putting a new server in
// place of the old one before the manager is given its address. Waits for unloading come after the
// test has let go of its holders and streams.
class OnDemandRoadThreads : public OnDemandRoadTest {
 protected:
  // The callback runs on success, so a failed load gives back an empty holder for the caller to
  // check. The task ends with this function and leaves the caller's holder as the test's own
  // reference.
  std::shared_ptr<OnDemandAssetHolder> Load(const std::string& name) {
    std::shared_ptr<OnDemandAssetHolder> holder;
    auto task = manager->LoadAsset(name)->then([&](std::shared_ptr<OnDemandAssetHolder> h) { holder = std::move(h); });
    EXPECT_TRUE(UntilDone(task));
    return holder;
  }
};

TEST_F(OnDemandRoadThreads, AssetWithRemoteAndPackagedDependenciesLoadsAndUnloadsThenASecondRunAsksOnlyForTheHashFile) {
  BuildAndServe();
  Start();
  ASSERT_TRUE(UntilReady()) << (reports.empty() ? "" : reports[0]);
  EXPECT_EQ(Requests("/Android/hash_1.0.0.txt"), 1);
  EXPECT_EQ(Requests("/Android/catalog_" + tree.catalogHash + ".enc"), 1);

  auto holder = Load("hero");
  ASSERT_TRUE(holder);
  auto hero = holder->GetAsset<OnDemandSampleRecord>();
  ASSERT_TRUE(hero);
  EXPECT_EQ(hero->m_Title, "Hero");
  ASSERT_TRUE(hero->m_Other) << "the reference into the packaged bundle";
  EXPECT_EQ(hero->m_Other->m_Title, "Grass ground");
  ASSERT_TRUE(hero->m_Stats) << "the reference into the remote bundle";
  EXPECT_EQ(hero->m_Stats->m_Value, 42);
  EXPECT_EQ(Requests("/Android/" + ServedName("hero")), 1);
  EXPECT_EQ(Requests("/Android/" + ServedName("common")), 1);
  EXPECT_EQ(Requests("/Android/" + ServedName("base")), 0) << "a packaged bundle is copied, not fetched";
  // The test asked for "hero" alone, so the single reference on "base" comes from loading what
  // hero depends on.
  EXPECT_EQ(manager->FindHolder("hero")->ReferenceCounter(), 1);
  EXPECT_EQ(manager->FindHolder("base")->ReferenceCounter(), 1);

  // Taken while the objects live, these two must turn false once the bundles are unloaded, so they
  // observe the objects without keeping them.
  const engine::Ref<OnDemandSampleRecord> hero_ref = hero;
  const engine::Ref<OnDemandSampleRecord> ground_ref = hero->m_Other;
  hero.reset();  // its weak references keep the bundles they loaded while it lives
  holder->Dispose();
  holder.reset();
  ASSERT_TRUE(UntilUnloaded());
  EXPECT_FALSE(hero_ref) << "unloading destroys what the bundle built";
  EXPECT_FALSE(ground_ref);

  // A second run on the same store: only the hash file is asked for.
  manager->Dispose();
  // Start takes the manager from GetInstance, so the reset gives the second run a new one. The
  // SQLite store stays in its member and the data folder keeps its path, which is how the new
  // manager finds what the first run saved.
  OndemandResourceManager::ResetForTests();
  server->ClearJournal();
  Start();
  ASSERT_TRUE(UntilReady());
  auto again = Load("hero");
  ASSERT_TRUE(again && again->GetAsset<OnDemandSampleRecord>());
  const auto journal = server->Journal();
  // One entry in total also proves that neither the catalog nor a bundle was fetched again.
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].path, "/Android/hash_1.0.0.txt");
  again->Dispose();
  again.reset();
  ASSERT_TRUE(UntilUnloaded());

  // Clearing the cache fetches the resources again.
  server->ClearJournal();
  manager->ClearCache();
  // Readiness alone could still be that of the run before. The journal was cleared above, so a
  // count of 1 shows that the hash file was asked for after the cache was cleared.
  ASSERT_TRUE(FramesUntil([&] { return Requests("/Android/hash_1.0.0.txt") == 1 && manager->IsReady(); }));
  EXPECT_FALSE(std::filesystem::exists(folder.File("data/ab/hero.bin")));
  auto third = Load("hero");
  ASSERT_TRUE(third && third->GetAsset<OnDemandSampleRecord>());
  EXPECT_EQ(Requests("/Android/" + ServedName("hero")), 1);
  EXPECT_EQ(Requests("/Android/catalog_" + tree.catalogHash + ".enc"), 0) << "the catalog hash did not change";
}

TEST_F(OnDemandRoadThreads, ANewCatalogThatDropsOneAssetOfAnEntryThatStaysMakesItNotFoundWithoutADownload) {
  const auto layout = [](bool with_cape) {
    // The two layouts differ only in the cape: the bundle "pack" and its hero are in both, so the
    // entry stays while one of its assets goes.
    return std::string(R"({"key": "k", "bundles": [{"name": "pack", "assets": [{"name": "hero", "file": "hero.json"})") +
           (with_cape ? R"(, {"name": "cape", "file": "cape.json"})" : "") + "]}]}";
  };
  const std::map<std::string, std::string> files = {{"hero.json", testing::RecordWith("Hero")}, {"cape.json", testing::RecordWith("Cape")}};
  BuildAndServe(testing::MakeSource(folder, layout(true), files));
  Start();
  ASSERT_TRUE(UntilReady());
  ASSERT_TRUE(manager->Catalog()->FindAssetByAssetName("cape"));

  // The next run finds a catalog whose pack no longer holds the cape.
  manager->Dispose();
  OndemandResourceManager::ResetForTests();
  // BuildAndServe writes to "tree", so the second tree is built by hand in "tree2". Server and
  // packaged folder must both be switched before Start, which reads the server's address.
  tree = tools::OnDemandTreeBuilder::Build(testing::MakeSource(folder, layout(false), files, "src2"), folder.File("tree2"));
  tools::StorageServer::Options options;
  options.root = folder.File("tree2/server");
  server = std::make_unique<tools::StorageServer>(options);
  engine::HostFolders::SetPackagedFolder(folder.File("tree2/packaged"));
  Start();
  ASSERT_TRUE(UntilReady()) << "the new catalog is indexed over the old one";
  EXPECT_EQ(manager->CatalogHash(), tree.catalogHash);
  // Cleared after the start, so the requests for the hash file and the new catalog do not count as
  // downloads for the cape.
  server->ClearJournal();
  std::string error;
  auto task = manager->LoadAsset("cape")->failed([&](Exception e) { error = OndemandResourceManager::ErrorText(e); });
  ASSERT_TRUE(UntilDone(task));
  EXPECT_THAT(error, ::testing::HasSubstr("LoadAsset Failed. Related assetbundle is not found."));
  EXPECT_TRUE(server->Journal().empty()) << "no bundle is fetched for an asset the catalog dropped";
  EXPECT_TRUE(Load("hero")) << "the entry itself stays";
  ASSERT_TRUE(UntilUnloaded());
}

TEST_F(OnDemandRoadThreads, ANewCatalogWhoseIndexTheStoreRefusesLeavesThePreviousOneInUseAndStored) {
  const std::map<std::string, std::string> files = {
      {"keep.json", testing::RecordWith("Keep")}, {"gone.json", testing::RecordWith("Gone")}, {"new.json", testing::RecordWith("New")}};
  BuildAndServe(testing::MakeSource(folder, testing::OneAssetBundles({{"keep", 1}, {"gone", 2}}), files));
  // The double wraps this store, so it must exist before Start, which then finds the member filled
  // and opens no other.
  sqlite = std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db"));
  const auto faulty = std::make_shared<testing::FaultyHostStore>(*sqlite);
  Start("store.db", faulty);
  ASSERT_TRUE(UntilReady());
  const auto previous_hash = tree.catalogHash;

  // The server now names a catalog without "gone" and with "new"; the disk is full.
  tree = tools::OnDemandTreeBuilder::Build(testing::MakeSource(folder, testing::OneAssetBundles({{"keep", 1}, {"new", 3}}), files, "src2"),
                                           folder.File("tree2"));
  // With an equal hash the manager would have no new catalog to fetch, and the refusal below would
  // not be reached.
  ASSERT_NE(tree.catalogHash, previous_hash);
  tools::StorageServer::Options options;
  options.root = folder.File("tree2/server");
  server = std::make_unique<tools::StorageServer>(options);
  engine::HostFolders::SetPackagedFolder(folder.File("tree2/packaged"));
  faulty->RefuseCommits(true);
  // The same manager is initialised again without a reset, because its catalog in memory has to
  // survive the failure. It stays ready throughout, so the wait is for the failure text.
  manager->Initialize(server->Url("/"), false, store);
  ASSERT_TRUE(FramesUntil([&] { return !manager->LastCatalogFailure().empty(); }, std::chrono::seconds(20)));
  EXPECT_THAT(manager->LastCatalogFailure(), ::testing::HasSubstr("the disk is full"));
  ASSERT_TRUE(manager->IsReady()) << "the catalog in use stays";
  EXPECT_TRUE(manager->Catalog()->FindAssetByAssetName("gone"));
  EXPECT_FALSE(manager->Catalog()->FindAssetByAssetName("new"));
  // Had the new hash been stored without its index, the next check would see no change and would
  // not fetch the catalog again.
  EXPECT_EQ(KeyValueLocatorUtil::GetString(*store, OndemandResourceManager::K_CATALOG_HASH), previous_hash);
  faulty->RefuseCommits(false);
  EXPECT_TRUE(Load("keep")) << "its bundles still load";
  ASSERT_TRUE(UntilUnloaded());

  // The next check fetches the new catalog again, and it lands.
  manager->Initialize(server->Url("/"), false, store);
  // The old catalog already counts as ready, so the wait looks for an entry that only the new one
  // has.
  ASSERT_TRUE(FramesUntil([&] { return manager->Catalog()->FindAssetByAssetName("new") != nullptr; }, std::chrono::seconds(20)));
  EXPECT_FALSE(manager->Catalog()->FindAssetByAssetName("gone"));
  EXPECT_EQ(KeyValueLocatorUtil::GetString(*store, OndemandResourceManager::K_CATALOG_HASH), tree.catalogHash);
}

TEST_F(OnDemandRoadThreads, RawFilesEncryptedAndPlainReadBackAsTheyWere) {
  BuildAndServe();
  Start();
  ASSERT_TRUE(UntilReady());
  for (const auto& [asset, text] : std::vector<std::pair<std::string, std::string>>{
           {"story.txt", "Once upon a time, a gift box arrived from far away.\n"}, {"notes.txt", "Plain notes, served as they are.\n"}}) {
    SCOPED_TRACE(asset);
    std::shared_ptr<engine::Stream> stream;
    auto task = manager->LoadResource(asset)->then([&](std::shared_ptr<engine::Stream> s) { stream = std::move(s); });
    ASSERT_TRUE(UntilDone(task));
    ASSERT_TRUE(stream);
    EXPECT_EQ(engine::ToText(stream->ReadToEnd()), text);
    // Each stream is closed within its pass, before the wait at the end for all holders to be
    // gone.
    stream->Dispose();
  }
  std::string path;
  auto task = manager->LoadResourcePath("notes.txt")->then([&](std::string p) { path = std::move(p); });
  ASSERT_TRUE(UntilDone(task));
  EXPECT_EQ(path, folder.File("data/ab/notes.bin"));
  ASSERT_TRUE(UntilUnloaded()) << "every raw-file request let go of its reference";
}

}  // namespace
}  // namespace vemlo
