// The hash and catalog road against our storage server, read from the server's journal: when the
// catalog is fetched, what the store then holds, how failures count, branches, and the cases where
// the road must not stall or be decided by an older hash.

#include <gtest/gtest.h>

#include <thread>

#include "content/masterdata/MasterDataLoader.h"
#include "tools/masterdata/MasterDataServerTestSupport.h"

namespace vemlo::testing {
namespace {

class MasterDataFlowThreads : public MasterDataServerTest {};

TEST_F(MasterDataFlowThreads, AnEqualHashFetchesNoCatalogAndIsReadyFromTheStoredKeys) {
  const auto tree = BuildTree({{"A", "A.x,1"}});
  StartSystem();
  system->LoadInit();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(system->IsCatalogReady());
  EXPECT_EQ(Requests("hash.json"), 1u);
  EXPECT_EQ(CatalogRequests(tree), 1u) << "a missing stored hash reads as \"\" and differs";
  EXPECT_EQ(Stored(MasterDataSystem::STORE_CATALOG_HASH_KEY), tree.catalog_hash);
  EXPECT_EQ(Stored(MasterDataSystem::STORE_MASTER_K1), tree.catalog.K1);
  EXPECT_EQ(Stored("_HASH__A"), MasterDataSystem::STORE_UPDATE_NEED);
  EXPECT_FALSE(std::filesystem::exists(folder.File("mdtmp/hash.json"))) << "the read hash file is deleted";

  system->LoadInit();
  EXPECT_FALSE(system->IsCatalogReady());
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(system->IsCatalogReady());
  EXPECT_EQ(Requests("hash.json"), 2u);
  EXPECT_EQ(CatalogRequests(tree), 1u);

  MasterDataSystem::ClearCache();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(system->IsCatalogReady());
  EXPECT_EQ(CatalogRequests(tree), 2u) << "after ClearCache the catalog is fetched although nothing changed";
}

TEST_F(MasterDataFlowThreads, TheUpdateMarkerIsWrittenOnlyForAChangedHash) {
  BuildTree({{"A", "A.x,1"}, {"B", "B.y,1"}});
  StartSystem();
  system->LoadInit();
  ASSERT_TRUE(Settle());
  const auto a = MasterDataSystem::CreateLoader("A", "x");
  const auto b = MasterDataSystem::CreateLoader("B", "y");
  ASSERT_TRUE(LoadAll(a, b));
  const auto first = Stored("_HASH__A");
  EXPECT_NE(first, MasterDataSystem::STORE_UPDATE_NEED);

  const auto tree = BuildTree({{"A", "A.x,1"}, {"B", "B.y,2"}});
  system->LoadInit();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Stored("_HASH__A"), first) << "an unchanged H is left alone";
  EXPECT_EQ(Entry(tree, "A").H, first);
  EXPECT_EQ(Stored("_HASH__B"), MasterDataSystem::STORE_UPDATE_NEED);
}

TEST_F(MasterDataFlowThreads, FailuresAfterTheFifthCallEveryHandlerUntilASuccess) {
  StartServer();  // an empty tree: every hash.json request is a 404
  StartSystem();
  std::vector<std::string> second;
  const auto token = system->SubscribeSystemException(SystemExceptionHandler([&](const VemloSystemException& e) { second.push_back(e.what()); }));
  const auto loader = MasterDataSystem::CreateLoader("A", "x");
  system->LoadInit();
  for (int failure = 1; failure <= 7; ++failure) {
    ASSERT_TRUE(Settle()) << failure;
    EXPECT_EQ(system->ErrorCount(), failure);
    EXPECT_EQ(reboots.size(), failure <= 5 ? 0u : static_cast<std::size_t>(failure - 5)) << failure;
    EXPECT_EQ(Logged(" download failed"), static_cast<std::size_t>(failure));
    if (failure < 7) {
      EXPECT_FALSE(loader->Load()) << "a load while not ready starts the hash step again";
    }
  }
  EXPECT_EQ(reboots, (std::vector<std::string>{"MSTD DL REACHED TH (reboot)", "MSTD DL REACHED TH (reboot)"}));
  EXPECT_EQ(second.size(), 2u);
  EXPECT_EQ(Requests("hash.json"), 7u * (ResumableDownloader::ERROR_RETRY_COUNT + 1)) << "each download tries three times";

  BuildTree({{"A", "A.x,1"}});
  EXPECT_FALSE(loader->Load());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(system->ErrorCount(), 0) << "a success resets the count";
  EXPECT_TRUE(system->IsCatalogReady());
  EXPECT_EQ(reboots.size(), 2u);
}

TEST_F(MasterDataFlowThreads, ChangeBranchWithoutAStoreOnlyChangesTheBranch) {
  StartServer();
  system = world.CreateEntity("MasterData")->Add<MasterDataSystem>();
  auto setting = std::make_shared<MasterDataServerSetting>();
  setting->ServerUrl = server->Url("");
  setting->RepositoryPath = kRepo;
  setting->DefaultBranch = "main";
  MasterDataSystem::Init(nullptr, folder.File("mdtmp"), setting, TreeKey().PublicParameters());
  MasterDataSystem::ChangeBranch("dev");
  for (int i = 0; i < 5; ++i) Pass();
  EXPECT_EQ(MasterDataSystem::GetCurrentBranch(), "dev");
  EXPECT_TRUE(server->Journal().empty());
}

TEST_F(MasterDataFlowThreads, ChangeBranchFetchesTheNewBranchAndStoresIt) {
  BuildTree({{"A", "A.x,main"}});
  const auto dev = BuildTree({{"A", "A.x,dev"}}, "dev");
  StartSystem();
  MasterDataSystem::ChangeBranch("dev");
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Stored(MasterDataSystem::STORE_SELECTED_BRANCH), "dev");
  EXPECT_EQ(CatalogRequests(dev, "dev"), 1u);
  const auto loader = MasterDataSystem::CreateLoader("A", "x");
  ASSERT_TRUE(LoadAll(loader));
  EXPECT_EQ(loader->GetRaw(), "dev");
  EXPECT_TRUE(MasterDataSystem::ResetSavedBranch());
  EXPECT_EQ(Stored(MasterDataSystem::STORE_SELECTED_BRANCH), "");
}

TEST_F(MasterDataFlowThreads, TheNewestHashDecidesAfterAChangeOfBranch) {
  const auto main = BuildTree({{"A", "A.x,main"}});
  const auto dev = BuildTree({{"A", "A.x,dev"}}, "dev");
  StartSystem();
  tools::PathFaults stall;
  stall.stall_before_headers = true;
  server->SetFaults("/repo/main/hash.json", stall);
  system->LoadInit();
  ASSERT_TRUE(FramesUntil([&] { return Requests("hash.json") == 1; }));
  MasterDataSystem::ChangeBranch("dev");
  for (int i = 0; i < 20; ++i) Pass();
  EXPECT_EQ(Requests("hash.json", "dev"), 0u) << "the new hash waits for the pending one";
  server->ReleaseStalls();
  ASSERT_TRUE(FramesUntil([&] { return system->IsCatalogReady() && !system->IsHashPending() && !system->IsCatalogPending(); }));
  EXPECT_EQ(CatalogRequests(main), 0u) << "the old branch's hash decides nothing";
  EXPECT_EQ(CatalogRequests(dev, "dev"), 1u);
  EXPECT_EQ(Stored(MasterDataSystem::STORE_CATALOG_HASH_KEY), dev.catalog_hash);
}

TEST_F(MasterDataFlowThreads, AStoredHashWithAKeyMissingFetchesTheCatalogOnce) {
  const auto tree = BuildTree({{"A", "A.x,1"}});
  StartSystem();
  system->LoadInit();
  ASSERT_TRUE(Settle());
  KeyValueLocatorUtil::Put(*store, MasterDataSystem::STORE_MASTER_K2, "");
  system->LoadCatalogFromCache();
  EXPECT_FALSE(system->IsCatalogReady());
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(system->IsCatalogReady()) << "the hash matches, so only the catalog brings the key back";
  EXPECT_EQ(Requests("hash.json"), 2u);
  EXPECT_EQ(CatalogRequests(tree), 2u);
  EXPECT_EQ(Stored(MasterDataSystem::STORE_MASTER_K2), tree.catalog.K2);
}

TEST_F(MasterDataFlowThreads, LoadCatalogFromCacheWithAllKeysMakesNoRequest) {
  BuildTree({{"A", "A.x,1"}});
  StartSystem();
  KeyValueLocatorUtil::Put(*store, MasterDataSystem::STORE_MASTER_K1, "k1");
  KeyValueLocatorUtil::Put(*store, MasterDataSystem::STORE_MASTER_K2, "k2");
  KeyValueLocatorUtil::Put(*store, MasterDataSystem::STORE_MASTER_K3, "k3");
  system->LoadCatalogFromCache();
  EXPECT_TRUE(system->IsCatalogReady());
  // No catalog is stored: the local check throws, and the request ends instead of hanging.
  const auto loader = MasterDataSystem::CreateLoader("A", "x");
  ASSERT_TRUE(LoadAll(loader));
  EXPECT_TRUE(loader->DownloadError());
  EXPECT_FALSE(loader->OK());
  EXPECT_TRUE(server->Journal().empty());
  EXPECT_FALSE(loader->Load()) << "the next Load asks again";
}

TEST_F(MasterDataFlowThreads, TheDevelopmentManifestListsTheBranchesAndReachesTheListener) {
  BuildTree({{"A", "A.x,1"}});
  BuildTree({{"A", "A.x,2"}}, "dev");
  StartSystem();
  std::vector<std::string> branches;
  std::thread::id listenerThread;
  MasterDataSystem::SetOnDevelopManifestUpdated([&](const MasterDataDebugManifest& manifest) {
    branches = manifest.Branches;
    listenerThread = std::this_thread::get_id();
  });
  EXPECT_TRUE(branches.empty()) << "before the manifest is ready only the callback is kept";
  system->StartManifestDevelopDownloadTask();
  ASSERT_TRUE(FramesUntil([&] { return !branches.empty(); }));
  EXPECT_EQ(branches, (std::vector<std::string>{"dev", "main"}));
  EXPECT_EQ(listenerThread, std::this_thread::get_id()) << "the host's listener runs on the main thread";
  EXPECT_EQ(Stored(MasterDataSystem::STORE_DEVELOP_MANIFEST_KEY), R"({"Branches":["dev","main"]})");
  std::vector<std::string> later;
  MasterDataSystem::SetOnDevelopManifestUpdated([&](const MasterDataDebugManifest& manifest) { later = manifest.Branches; });
  EXPECT_EQ(later, branches) << "once ready, a new callback is called at once";
}

TEST_F(MasterDataFlowThreads, LoggedUrlsCarryNoUserInfoOrQuery) {
  StartServer();
  StartSystem();
  MasterDataSystem::SetMasterDataPath("http://reader:hunter2@127.0.0.1:" + std::to_string(server->Port()));
  system->LoadInit();
  ASSERT_TRUE(Settle());
  ASSERT_EQ(Logged(" download failed"), 1u);
  EXPECT_EQ(Logged("hunter2"), 0u);
  EXPECT_EQ(Logged("reader"), 0u);
  EXPECT_EQ(Logged("http://127.0.0.1:" + std::to_string(server->Port()) + "/repo/main/hash.json download failed"), 1u);
}

TEST_F(MasterDataFlowThreads, ADestroyedSystemLetsGoOfItsChainsAndItsPumpRegistration) {
  const auto tree = BuildTree({{"A", "A.x,1"}});
  StartSystem();
  tools::PathFaults stall;
  stall.stall_before_headers = true;
  server->SetFaults("/repo/main/catalog-" + tree.catalog_hash + ".enc", stall);
  system->LoadInit();
  ASSERT_TRUE(FramesUntil([&] { return CatalogRequests(tree) == 1; }));
  const std::weak_ptr<PriorityTaskGroup> group = system->TaskGroup();
  world.DestroyNow(system);
  system = {};
  EXPECT_TRUE(group.expired()) << "neither the pump nor anything else keeps the group and its chains";
  server->ClearFaults();
  server->ReleaseStalls();
  for (int i = 0; i < 50; ++i) Pass();  // under the sanitizers: nothing runs into the dropped system
  EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, MasterDataSystem::STORE_CATALOG_KEY));

  // A new system takes the place of the old one and runs the road again.
  MasterDataSystem::ResetForTests();
  StartSystem(store);
  system->LoadInit();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(system->IsCatalogReady());
}

}  // namespace
}  // namespace vemlo::testing
