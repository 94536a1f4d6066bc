// Server content made by hand to be wrong: names that would leave their folder, a wrong key, a
// damaged or oversized stream, a catalog without files, a store that refuses a write. Each fails
// its stage clearly, counts once, leaves the catalog not ready and writes nothing outside the
// temporary folder.

#include <gtest/gtest.h>

#include <functional>

#include "content/masterdata/MasterDataTestFiles.h"
#include "content/masterdata/MasterDataUtil.h"
#include "engine/crypto/Compression.h"
#include "tools/masterdata/MasterDataServerTestSupport.h"

namespace vemlo::testing {
namespace {

// The catalog key every hand-made hash file carries.
engine::Bytes CatalogKey() {
  engine::Bytes key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x40 + i);
  return key;
}

class MasterDataBadContentThreads : public MasterDataServerTest {
 public:
  // The cases below serve through a reference to the fixture.
  using DownloadTest::Serve;
  using MasterDataServerTest::store;
  void ServeHash(const std::string& h, const std::string& cp) {
    Serve("repo/main/hash.json", engine::AsBytes(R"({"CP":")" + cp + R"(","H":")" + h + R"("})"));
  }
  void ServeHash(const std::string& h) { ServeHash(h, engine::BigEndianToDecimal(TreeKey().PrivatePower(CatalogKey()))); }
  void ServeCatalogBody(const std::string& h, engine::ByteSpan body, engine::ByteSpan key) {
    ServeHash(h);
    Serve("repo/main/catalog-" + h + ".enc", EncryptBody(body, "catalog", key));
  }
  void ServeCatalog(const std::string& h, const std::string& json) {
    ServeCatalogBody(h, engine::RawDeflate(engine::AsBytes(json)), CatalogKey());
  }
  // Every file below the test's folder that is not where it may be.
  [[nodiscard]] std::vector<std::string> StrayFiles() const {
    std::vector<std::string> stray;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder.Path())) {
      const auto relative = std::filesystem::relative(item.path(), folder.Path()).string();
      const auto top = relative.substr(0, relative.find('/'));
      if (top != "www" && top != "mdtmp" && top != "keys" && top != "tmp" && top.rfind("rows-", 0) != 0) stray.push_back(relative);
    }
    return stray;
  }
};

TEST_F(MasterDataBadContentThreads, EachFailsItsStageOnceAndClearly) {
  const std::string files = R"("Files":[{"H":"h1","NS":"A","PX":"","C":1}])";
  struct Case {
    const char* name;
    std::function<void(MasterDataBadContentThreads&)> serve;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"a catalog hash that climbs out", [](auto& t) { t.ServeHash("../../x"); }, "leaves its folder"},
      {"an absolute catalog hash", [](auto& t) { t.ServeHash("/x"); }, ""},
      {"a hash with a query", [](auto& t) { t.ServeHash("x?y"); }, ""},
      {"a hash file without CP", [](auto& t) { t.Serve("repo/main/hash.json", engine::AsBytes(R"({"H":"h"})")); }, "Invalid Hash"},
      {"a CP with a sign", [](auto& t) { t.ServeHash("h", "+5"); }, "digit"},
      {"a CP longer than any number below the modulus", [](auto& t) { t.ServeHash("h", std::string(2000000, '7')); }, "more than the key's modulus has"},
      {"a hash file that is not JSON", [](auto& t) { t.Serve("repo/main/hash.json", engine::AsBytes("CP=5")); }, "not JSON"},
      {"a catalog key below 2^247",
       [](auto& t) {
         t.ServeCatalog("h", "{}");
         engine::Bytes m(31, 0xff);  // 2^247 - 1
         m[0] = 0x7f;
         t.ServeHash("h", engine::BigEndianToDecimal(TreeKey().PrivatePower(m)));
       },
       "shorter than 32 bytes"},
      {"a catalog hash with a folder in it", [](auto& t) { t.ServeHash("a/b"); }, "not one segment"},
      {"a catalog under another key",
       [files](auto& t) {
         auto other = CatalogKey();
         other[5] ^= 1;
         t.ServeCatalogBody("h", engine::RawDeflate(engine::AsBytes("{" + files + "}")), other);
       },
       ""},
      {"a truncated stream",
       [](auto& t) {
         auto body = engine::RawDeflate(engine::AsBytes(R"({"Files":[)" + std::string(3000, ' ') + "]}"));
         body.resize(body.size() / 2);
         t.ServeCatalogBody("h", body, CatalogKey());
       },
       ""},
      {"an oversized stream",
       [files](auto& t) {
         MasterDataSystem::SetMaxInflatedSize(64);
         t.ServeCatalog("h", "{" + files + R"(,"K1":")" + std::string(100, 'k') + R"("})");
       },
       ""},
      {"a catalog without Files", [](auto& t) { t.ServeCatalog("h", R"({"K1":"a","K2":"b","K3":"c"})"); }, "Catalog parse error"},
      {"a store that refuses the catalog",
       [files](auto& t) {
         auto refusing = std::make_shared<RefusingLocator>();
         refusing->refused = "vemlokey_Mst_";
         t.store = refusing;
         t.ServeCatalog("h", R"({"K1":"a","K2":"b","K3":"c",)" + files + "}");
       },
       "LDB error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.File("www/repo"));
    std::filesystem::create_directories(folder.File("www/repo/main"));
    MasterDataSystem::SetMaxInflatedSize(MasterDataSystem::DEFAULT_MAX_INFLATED_SIZE);
    if (system) world.DestroyNow(system);
    MasterDataSystem::ResetForTests();
    store = nullptr;
    c.serve(*this);
    StartSystem(store);
    log->Clear();
    system->LoadInit();
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(system->IsCatalogReady());
    EXPECT_EQ(system->ErrorCount(), 1);
    EXPECT_EQ(log->Count(engine::LogLevel::Error), 1u);
    if (!c.logged.empty()) {
      EXPECT_EQ(Logged(c.logged), 1u) << (log->Entries().empty() ? "" : log->Entries().back().text);
    }
    EXPECT_EQ(StrayFiles(), std::vector<std::string>{});
  }
}

TEST_F(MasterDataBadContentThreads, DataFileNamesThatLeaveTheirFolderAreRefusedWithoutARequest) {
  for (const char* ns : {"../evil", "a/b", "x?y"}) {
    SCOPED_TRACE(ns);
    if (system) world.DestroyNow(system);
    MasterDataSystem::ResetForTests();
    ServeCatalog("h", std::string(R"({"K1":"a","K2":"b","K3":"c","Files":[{"H":"h1","NS":")") + ns + R"(","PX":"","C":1}]})");
    StartSystem();
    system->LoadInit();
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(system->IsCatalogReady());
    server->ClearJournal();
    const auto loader = MasterDataSystem::CreateLoader(ns, "x");
    ASSERT_TRUE(LoadAll(loader));
    EXPECT_TRUE(loader->DownloadError());
    EXPECT_EQ(system->ErrorCount(), 1) << "refused like a failed download, and counted";
    EXPECT_TRUE(server->Journal().empty());
    EXPECT_EQ(StrayFiles(), std::vector<std::string>{});
  }
}

TEST_F(MasterDataBadContentThreads, AnEntryWithASuffixIsFetchedOnEveryRequest) {
  // Kept as it is: loaders read "_HASH__" + NS, so an entry whose PX is not empty is never current.
  const std::string rows = "A.x,1";
  const auto key = MasterDataUtil::PasswordMakeLogic("a", "b", "c");
  Serve("repo/main/A-h1.enc", EncryptText(rows, "A-h1.enc", key));
  ServeCatalog("h", R"({"K1":"a","K2":"b","K3":"c","Files":[{"H":"h1","NS":"A","PX":"_p","C":)" + std::to_string(CrcOfBody(rows)) + "}]}");
  StartSystem();
  system->LoadInit();
  ASSERT_TRUE(Settle());
  for (int i = 1; i <= 2; ++i) {
    const auto loader = MasterDataSystem::CreateLoader("A", "x");
    ASSERT_TRUE(LoadAll(loader));
    EXPECT_TRUE(loader->OK());
    EXPECT_EQ(Requests("A-h1.enc"), static_cast<std::size_t>(i));
  }
  EXPECT_EQ(Stored("_HASH__A_p"), "h1");
}

TEST_F(MasterDataBadContentThreads, ADataDownloadKeepsTheKeyOfTheCatalogThatListsIt) {
  // Catalog 1 (keys a, b, c) lists A as h1; while h1 is on its way, catalog 2 (keys d, e, f) lists
  // A as h1 still. The file is under the first data key, which its stage took from catalog 1.
  const std::string rows = "A.x,v1";
  const auto crc = std::to_string(CrcOfBody(rows));
  Serve("repo/main/A-h1.enc", EncryptText(rows, "A-h1.enc", MasterDataUtil::PasswordMakeLogic("a", "b", "c")));
  ServeCatalog("c1", R"({"K1":"a","K2":"b","K3":"c","Files":[{"H":"h1","NS":"A","PX":"","C":)" + crc + "}]}");
  StartSystem();
  system->LoadInit();
  ASSERT_TRUE(Settle());
  tools::PathFaults slow;
  slow.stall_before_headers = true;
  server->SetFaults("/repo/main/A-h1.enc", slow);
  const auto loader = MasterDataSystem::CreateLoader("A", "x");
  EXPECT_FALSE(loader->Load());
  ASSERT_TRUE(FramesUntil([&] { return Requests("A-h1.enc") == 1; }));
  ServeCatalog("c2", R"({"K1":"d","K2":"e","K3":"f","Files":[{"H":"h1","NS":"A","PX":"","C":)" + crc + "}]}");
  system->LoadInit();
  ASSERT_TRUE(Settle());
  ASSERT_EQ(Stored(MasterDataSystem::STORE_MASTER_K1), "d");
  server->ReleaseStalls();
  ASSERT_TRUE(LoadAll(loader));
  EXPECT_TRUE(loader->OK()) << "decrypted with the key of its own catalog";
  EXPECT_FALSE(loader->DownloadError());
  EXPECT_EQ(loader->GetRaw(), "v1");
}

TEST_F(MasterDataBadContentThreads, TheStoredKeysTakenWhileACatalogIsOnItsWayStillOpenItsFiles) {
  // Catalog 1 (keys a, b, c) is stored; catalog 2 (keys d, e, f, A as h2 under their key) is on
  // its way when the host starts again from the stored keys, which are catalog 1's. The catalog
  // that arrives is stored; the file it lists is opened with its own keys, not the ones in memory.
  ServeCatalog("c1", R"({"K1":"a","K2":"b","K3":"c","Files":[]})");
  StartSystem();
  system->LoadInit();
  ASSERT_TRUE(Settle());
  const std::string rows = "A.x,v2";
  Serve("repo/main/A-h2.enc", EncryptText(rows, "A-h2.enc", MasterDataUtil::PasswordMakeLogic("d", "e", "f")));
  ServeCatalog("c2", R"({"K1":"d","K2":"e","K3":"f","Files":[{"H":"h2","NS":"A","PX":"","C":)" + std::to_string(CrcOfBody(rows)) + "}]}");
  tools::PathFaults slow;
  slow.stall_before_headers = true;
  server->SetFaults("/repo/main/catalog-c2.enc", slow);
  system->LoadInit();
  // Stalled, not only asked for: a release that came before the stall would be missed.
  ASSERT_TRUE(FramesUntil([&] {
    const auto asked = server->Journal("/repo/main/catalog-c2.enc");
    return asked.size() == 1 && asked[0].stalled;
  }));
  system->LoadCatalogFromCache();
  ASSERT_TRUE(system->IsCatalogReady());
  server->ReleaseStalls();
  ASSERT_TRUE(Settle());
  ASSERT_EQ(Stored(MasterDataSystem::STORE_CATALOG_HASH_KEY), "c2");
  const auto loader = MasterDataSystem::CreateLoader("A", "x");
  ASSERT_TRUE(LoadAll(loader));
  EXPECT_TRUE(loader->OK());
  EXPECT_FALSE(loader->DownloadError());
  EXPECT_EQ(loader->GetRaw(), "v2");
}

}  // namespace
}  // namespace vemlo::testing
