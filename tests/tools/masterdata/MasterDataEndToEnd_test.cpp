// Whole runs: a tree from the builder, our storage server on loopback, a real SQLite store and the
// frame loop; a second run on the same database from the stored keys; a rebuilt tree with one
// namespace changed; two versions of one namespace racing; a server that wants bearer tokens.

#include <gtest/gtest.h>

#include "content/download/GoogleJsonWebToken.h"
#include "content/masterdata/MasterDataLoader.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "tools/masterdata/MasterDataServerTestSupport.h"

namespace vemlo::testing {
namespace {

class MasterDataEndToEndThreads : public MasterDataServerTest {
 protected:
  // A new system on the SQLite file, as a new run of the program would make it.
  void StartRun() {
    if (system) world.DestroyNow(system);
    system = {};
    MasterDataSystem::ResetForTests();
    store = nullptr;
    StartSystem(std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db"))));
  }
};

TEST_F(MasterDataEndToEndThreads, ARunARunFromTheStoredKeysAndARebuiltTree) {
  BuildTree({{"Stage", "Stage.first,10\nStage.title,Gift boxes"}, {"Piece", "Piece.red,3"}});
  StartRun();
  system->LoadInit();
  auto title = MasterDataSystem::CreateLoader("Stage", "title");
  auto pieces = MasterDataSystem::CreateTableLoader("Piece");
  ASSERT_TRUE(LoadAll(title, pieces)) << "loaders before the catalog is ready wait for it";
  EXPECT_EQ(title->GetRaw(), "Gift boxes");
  EXPECT_EQ(pieces->Get<int>(), (std::map<std::string, int>{{"red", 3}}));

  // The next run: the stored keys, and current rows, need no request at all.
  StartRun();
  server->ClearJournal();
  system->LoadCatalogFromCache();
  EXPECT_TRUE(system->IsCatalogReady());
  title = MasterDataSystem::CreateLoader("Stage", "title");
  pieces = MasterDataSystem::CreateTableLoader("Piece");
  ASSERT_TRUE(LoadAll(title, pieces));
  EXPECT_TRUE(title->OK());
  EXPECT_EQ(title->GetRaw(), "Gift boxes");
  EXPECT_TRUE(server->Journal().empty());

  // One namespace changed: the hash, the catalog and that one data file.
  const auto tree = BuildTree({{"Stage", "Stage.first,10\nStage.title,Gift boxes"}, {"Piece", "Piece.red,4"}});
  StartRun();
  server->ClearJournal();
  system->LoadInit();
  title = MasterDataSystem::CreateLoader("Stage", "title");
  pieces = MasterDataSystem::CreateTableLoader("Piece");
  ASSERT_TRUE(LoadAll(title, pieces));
  EXPECT_EQ(pieces->Get<int>(), (std::map<std::string, int>{{"red", 4}}));
  EXPECT_EQ(Requests("hash.json"), 1u);
  EXPECT_EQ(CatalogRequests(tree), 1u);
  EXPECT_EQ(DataRequests(tree, "Piece"), 1u);
  EXPECT_EQ(server->Journal().size(), 3u) << "the unchanged namespace is not fetched";
}

TEST_F(MasterDataEndToEndThreads, ARunningClientStillFetchesWhatItsCatalogNamesAfterARebuild) {
  BuildTree({{"A", "A.x,1"}, {"B", "B.y,1"}});
  StartRun();
  system->LoadInit();
  ASSERT_TRUE(Settle());
  const auto rebuilt = BuildTree({{"A", "A.x,2"}, {"B", "B.y,1"}});
  const auto before = MasterDataSystem::CreateLoader("A", "x");
  ASSERT_TRUE(LoadAll(before));
  EXPECT_TRUE(before->OK()) << "the file of the catalog it read is still served";
  EXPECT_EQ(before->GetRaw(), "1");
  for (const auto& entry : server->Journal()) EXPECT_EQ(entry.status, 200) << entry.path;
  EXPECT_EQ(system->ErrorCount(), 0);

  system->LoadInit();
  ASSERT_TRUE(Settle());
  const auto after = MasterDataSystem::CreateLoader("A", "x");
  ASSERT_TRUE(LoadAll(after));
  EXPECT_EQ(after->GetRaw(), "2");
  EXPECT_EQ(DataRequests(rebuilt, "A"), 1u);
}

// v1 of namespace A is on its way (its answer held by the server) when a new catalog lists v2.
class MasterDataVersionRaceThreads : public MasterDataEndToEndThreads {
 protected:
  void StartV1Download() {
    v1 = BuildTree({{"A", "A.x,v1"}});
    StartSystem();
    system->LoadInit();
    ASSERT_TRUE(Settle());
    const auto v1Name = Entry(v1, "A").BuildMasterDataFileName();
    v1Bytes = ReadAll(folder.File("www/repo/main/" + v1Name));
    tools::PathFaults slow;
    slow.stall_before_headers = true;
    server->SetFaults("/repo/main/" + v1Name, slow);
    EXPECT_FALSE(first->Load());
    ASSERT_TRUE(FramesUntil([&] { return Requests(v1Name) == 1; }));
    v2 = BuildTree({{"A", "A.x,v2"}});
    system->LoadInit();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Stored("_HASH__A"), MasterDataSystem::STORE_UPDATE_NEED);
    v2Name = Entry(v2, "A").BuildMasterDataFileName();
  }

  tools::MasterDataTreeResult v1, v2;
  std::string v2Name;
  engine::Bytes v1Bytes;
  std::shared_ptr<MasterDataLoader> first = MasterDataSystem::CreateLoader("A", "x");
};

TEST_F(MasterDataVersionRaceThreads, TheOldFileIsNotKeptAndItsLoaderIsServedTheNewOne) {
  StartV1Download();
  server->ReleaseStalls();
  ASSERT_TRUE(LoadAll(first));
  ASSERT_TRUE(FramesUntil([&] { return system->PendingDataDownloads() == 0; }));
  EXPECT_TRUE(first->OK());
  EXPECT_EQ(first->GetRaw(), "v2") << "v1 arrived after the catalog moved on: its loader asked again";
  EXPECT_EQ(Stored("_HASH__A"), Entry(v2, "A").H);
  EXPECT_EQ(Requests(v2Name), 1u);
  const auto current = MasterDataSystem::CreateLoader("A", "x");
  ASSERT_TRUE(LoadAll(current));
  EXPECT_EQ(Requests(v2Name), 1u) << "from then on the rows are current";
}

TEST_F(MasterDataVersionRaceThreads, ALoaderThatWaitedReadsTheCatalogAgain) {
  // A loader finds v2 while v1 is on its way and waits for it; meanwhile v3 is listed. After the
  // wait it must not fetch the v2 it found, whose rows would land over v3's.
  StartV1Download();
  const auto second = MasterDataSystem::CreateLoader("A", "x");
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(second->Load());
    Pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto v3 = BuildTree({{"A", "A.x,v3"}});
  Serve("repo/main/" + Entry(v1, "A").BuildMasterDataFileName(), v1Bytes);  // two generations back: retired by the build
  system->LoadInit();
  ASSERT_TRUE(Settle());
  server->ReleaseStalls();
  ASSERT_TRUE(LoadAll(first, second));
  ASSERT_TRUE(FramesUntil([&] { return system->PendingDataDownloads() == 0; }));
  EXPECT_EQ(Requests(v2Name), 0u);
  EXPECT_EQ(DataRequests(v3, "A"), 1u);
  EXPECT_EQ(second->GetRaw(), "v3");
  EXPECT_EQ(first->GetRaw(), "v3");
  EXPECT_EQ(Stored("_HASH__A"), Entry(v3, "A").H);
}

TEST_F(MasterDataVersionRaceThreads, ANewerVersionWaitsForTheOneOnItsWay) {
  StartV1Download();
  const auto second = MasterDataSystem::CreateLoader("A", "x");
  // About 300 ms of frames: time enough for its local check to run on the pool.
  for (int i = 0; i < 300; ++i) {
    EXPECT_FALSE(second->Load());
    Pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(system->PendingDataDownloads(), 1u) << "one data download per namespace at a time";
  EXPECT_EQ(Requests(v2Name), 0u);
  server->ReleaseStalls();
  ASSERT_TRUE(LoadAll(first, second));
  EXPECT_TRUE(second->OK());
  EXPECT_EQ(second->GetRaw(), "v2") << "the v2 rows end up served";
  EXPECT_EQ(Stored("_HASH__A"), Entry(v2, "A").H);
  EXPECT_EQ(Requests(v2Name), 1u);
}

// The host's refresh logic: a service-account token from the server's endpoint.
class AccountTokens final : public IPriorityTaskCreator<std::shared_ptr<GoogleAuthResult>> {
 public:
  explicit AccountTokens(engine::Bytes container) : container_(std::move(container)) {}
  std::shared_ptr<PriorityTask<std::shared_ptr<GoogleAuthResult>>> Create() override {
    return GoogleJsonWebToken::TryAuthenticate(kServiceAccountEmail, container_, "read");
  }

 private:
  engine::Bytes container_;
};

TEST_F(MasterDataEndToEndThreads, ABearerProtectedServerIsReadWithRefreshedTokens) {
  const auto account = engine::RsaPrivateKey::Generate(1024);
  tools::StorageServer::Options options;
  options.account_key = account.PublicParameters();
  options.account_email = kServiceAccountEmail;
  StartServer(std::move(options));
  GoogleJsonWebToken::SetTokenEndpoint(server->TokenUrl());
  const auto tree = BuildTree({{"A", "A.x,1"}});
  StartSystem();
  AccountTokens tokens(account.ToPkcs12(GoogleJsonWebToken::kDefaultContainerPassword));
  MasterDataSystem::SetGoogleAuthenticationInfo(&tokens);
  system->LoadInit();
  const auto loader = MasterDataSystem::CreateLoader("A", "x");
  ASSERT_TRUE(LoadAll(loader));
  EXPECT_TRUE(loader->OK());
  EXPECT_EQ(loader->GetRaw(), "1");
  ASSERT_EQ(server->Grants().size(), 1u) << "one refresh serves every download while it lasts";
  EXPECT_TRUE(server->Grants()[0].accepted);
  for (const auto& entry : server->Journal()) {
    if (entry.method != "GET") continue;
    EXPECT_EQ(entry.status, 200) << entry.path;
    ASSERT_EQ(entry.authorization.size(), 1u) << entry.path;
    EXPECT_EQ(entry.authorization[0], "Bearer " + server->Grants()[0].token) << entry.path;
  }
  EXPECT_EQ(DataRequests(tree, "A"), 1u);
}

}  // namespace
}  // namespace vemlo::testing
