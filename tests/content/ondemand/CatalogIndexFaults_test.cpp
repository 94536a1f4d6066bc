// A new catalog indexed over the previous one in a SQLite store whose N-th call fails, for every N
// until a run passes: a failed run leaves the store reading exactly as the previous index (with
// its catalog hash), a passing one exactly as the new index; the failure reaches the caller.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "content/ondemand/OndemandResourceManager.h"
#include "content/store/HostKeyValueLocator.h"
#include "engine/ByteTestSupport.h"
#include "engine/Log.h"
#include "engine/storage/FailingKeyValueStore.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "tests/content/ondemand/CatalogTestSupport.h"
#include "tests/content/store/RecordingLocator.h"

namespace vemlo {
namespace {

using Type = OnDemandResource::EntryType;

// Catalog A: eight entries (one of them with two assets); B keeps five of them, drops one asset of
// the one it keeps with two, adds one, and changes the manifest copies and labels.
OnDemandResourceCatalogData CatalogOf(const std::vector<std::string>& entries, bool secondAsset) {
  OnDemandResourceCatalogData data;
  for (const auto& name : entries) {
    auto entry = testing::Entry(name, Type::AssetBundle, {name + "-asset"});
    data.m_AssetList.push_back(testing::Asset(name + "-asset", name, "g-" + name));
    if (secondAsset && name == "e1") {
      entry.m_AssetNames.push_back("e1-extra");
      data.m_AssetList.push_back(testing::Asset("e1-extra", name, "g-e1-extra"));
    }
    data.m_AssetBundleList.push_back(std::move(entry));
    SingleManifestCopy copy;
    copy.m_AssetBundleName = name;
    copy.m_HashStr = std::string(31, '0') + std::to_string(name.size() % 10);
    data.m_ManifestAssetBundleList.push_back(name + "_" + copy.m_HashStr);
    data.m_ManifestCopyList.push_back(copy);
  }
  data.m_ManifestVariantList = data.m_ManifestAssetBundleList;
  data.m_LabeledAsset = {LabeledAsset{secondAsset ? "old" : "new", {entries.front()}}};
  return data;
}

const auto kA = CatalogOf({"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7"}, true);
const auto kB = CatalogOf({"e0", "e1", "e2", "e3", "e4", "e8"}, false);

// Every key either index writes or removes, and the catalog hash.
std::set<std::string> KeysOfBothIndexes() {
  std::set<std::string> keys = {std::string(OndemandResourceManager::K_CATALOG_HASH)};
  auto recording = std::make_shared<testing::RecordingLocator>();
  (void)OnDemandResourceCatalog::CreateFromCatalogData(kA, recording);
  (void)OnDemandResourceCatalog::CreateFromCatalogData(kB, recording);
  for (const auto& write : recording->writes) keys.insert(write.substr(0, write.find_first_of("= ")));
  return keys;
}

// What the store on disk holds under those keys, read through a connection of its own.
std::map<std::string, std::string> Snapshot(const std::string& path, const std::set<std::string>& keys) {
  engine::SqliteKeyValueStore store(path);
  std::map<std::string, std::string> held;
  for (const auto& key : keys)
    if (store.HasKey(engine::AsBytes(key))) held[key] = engine::testing::Hex(store.Get(engine::AsBytes(key)));
  return held;
}

TEST(CatalogIndexFaults, ANewIndexOverThePreviousOneLandsWholeOrLeavesThePreviousOneAsItWas) {
  const auto keys = KeysOfBothIndexes();
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  {
    engine::testing::TemporaryFolder folder;
    const auto path = folder.File("kv.db");
    auto store = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(path));
    (void)OndemandResourceManager::IndexCatalog(kA, store, "hash-a");
    before = Snapshot(path, keys);
    (void)OndemandResourceManager::IndexCatalog(kB, store, "hash-b");
    after = Snapshot(path, keys);
  }
  ASSERT_NE(before, after);
  ASSERT_FALSE(after.contains("Asset2_e1-extra")) << "B drops the asset of an entry it keeps";

  int failed_runs = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    ASSERT_LT(n, 1000) << "the index never got through";
    engine::testing::TemporaryFolder folder;
    const auto path = folder.File("kv.db");
    (void)OndemandResourceManager::IndexCatalog(kA, std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(path)),
                                                "hash-a");
    auto log = engine::Log::Capture();
    bool raised = false;
    bool reached = false;
    {
      engine::SqliteKeyValueStore real(path);
      auto failing = std::make_shared<engine::testing::FailingKeyValueStore>(real, n);
      try {
        (void)OndemandResourceManager::IndexCatalog(kB, std::make_shared<HostKeyValueLocator>(failing), "hash-b");
      } catch (const engine::Error&) {
        raised = true;
      }
      reached = failing->Failed();
    }
    engine::Log::Reset();
    const auto held = Snapshot(path, keys);
    if (!reached) {
      EXPECT_FALSE(raised);
      EXPECT_EQ(held, after);
      break;
    }
    ++failed_runs;
    EXPECT_TRUE(raised) << "a failure reaches the caller";
    EXPECT_EQ(held, before) << "the previous index and its hash, exactly";
  }
  EXPECT_GT(failed_runs, 0) << "the index makes store calls, and each was failed once";
}

}  // namespace
}  // namespace vemlo
