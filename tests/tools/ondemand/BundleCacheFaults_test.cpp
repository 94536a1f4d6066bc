// The bundle step's cache under fault injection: a download, a CRC check of a cached file (good or
// damaged) and a copy from the packaged folder, each run with the N-th store call, then the N-th
// file call of the cache, failing, for every N until a run passes. After every run the cache reads
// exactly as before the step or exactly as after it (what the cache test answers, and the bytes a
// hit hands over), no copy is left half-made beside it, and a step that reports success hands over
// the right file, with a lost store write counted when the cache did not keep it. A copy is put in
// place and then its folder flushed, so the sweep fails that flush too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "content/store/KeyValueLocatorUtil.h"
#include "engine/io/FailingFileSystem.h"
#include "tests/tools/ondemand/FaultyHostStore.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

using testing::OnDemandRoadTest;

enum class Fault { Store, File };

// What the cache answers for an entry (a hit, and then the bytes it hands over), and what it holds:
// the file's bytes and the stored hash, each when there is one.
struct CacheView {
  bool hit = false;
  engine::Bytes bytes;
  friend bool operator==(const CacheView&, const CacheView&) = default;
};
struct CacheState {
  CacheView view;
  std::optional<engine::Bytes> file;
  std::optional<std::string> hash;
};

struct Scenario {
  const char* what;
  const char* entry;
  enum class Before { Nothing, Cached, Damaged } before;
  bool copies = false;  // the step copies from the packaged folder
};

class BundleCacheFaults : public OnDemandRoadTest {
 protected:
  void Ready() {
    BuildAndServe();
    sqlite = std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db"));
    faulty = std::make_shared<testing::FaultyHostStore>(*sqlite);
    Start("store.db", faulty);
    ASSERT_TRUE(UntilReady());
    real = std::make_shared<HostKeyValueLocator>(sqlite);
  }
  std::shared_ptr<OnDemandResourceEntry> EntryOf(const std::string& name) { return manager->Catalog()->FindAssetBundleByAssetBundleName(name); }
  // The file the step should end with: the served one, or the packaged copy.
  engine::Bytes Source(const OnDemandResourceEntry& entry) {
    const auto file = entry.m_AssetBundleNameWithHash + ".enc";
    return testing::ReadAll(entry.m_IsRemote ? folder.File("tree/server/Android/" + file) : folder.File("tree/packaged/AssetBundle/" + file));
  }
  CacheState State(const OnDemandResourceEntry& entry) {
    const auto path = manager->CachePathOf(entry.m_Name);
    const auto key = std::string(OndemandResourceManager::K_ASSETBUNDLE_HASH_PREFIX) + entry.m_Name;
    CacheState state;
    state.view.hit = OndemandResourceManager::IsCacheHit(*real, entry, path);
    if (std::filesystem::exists(path)) state.file = testing::ReadAll(path);
    if (state.view.hit) state.view.bytes = *state.file;
    if (KeyValueLocatorUtil::HasKey(*real, key)) state.hash = KeyValueLocatorUtil::GetString(*real, key);
    return state;
  }
  // Copies beside the cached files that a failed step left behind.
  bool Strays() {
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(manager->SavePath(), error))
      if (file.path().filename().string().find(".copy-") != std::string::npos) return true;
    return false;
  }
  void SetUp(const Scenario& scenario, const OnDemandResourceEntry& entry) {
    const auto path = manager->CachePathOf(entry.m_Name);
    const auto key = std::string(OndemandResourceManager::K_ASSETBUNDLE_HASH_PREFIX) + entry.m_Name;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    real->Remove(engine::AsBytes(key));
    if (scenario.before == Scenario::Before::Nothing) return;
    std::filesystem::create_directories(manager->SavePath());
    auto bytes = Source(entry);
    if (scenario.before == Scenario::Before::Damaged) bytes[bytes.size() / 2] ^= 0x5a;
    testing::WriteAll(path, bytes);
    ASSERT_TRUE(KeyValueLocatorUtil::Put(*real, key, entry.m_Hash));
  }
  struct Outcome {
    bool completed = false;
    bool failed = false;
    std::string path;
  };
  Outcome Step(const std::string& name) {
    Outcome outcome;
    manager->EnqueueOnDemandResourceDonwload(
        name,
        [&](const std::string& path) {
          outcome.completed = true;
          outcome.path = path;
        },
        [&](E_DOWNLOAD_ERROR_CODE) { outcome.failed = true; });
    EXPECT_TRUE(FramesUntil([&] { return outcome.completed || outcome.failed; }, std::chrono::seconds(20)));
    return outcome;
  }
  // Sweeps the step; `failedCalls` gets each file call that was failed, in the order of the runs.
  void Sweep(const Scenario& scenario, Fault fault, std::vector<std::string>* failedCalls = nullptr) {
    SCOPED_TRACE(std::string(scenario.what) + (fault == Fault::Store ? ", store calls" : ", file calls"));
    const auto entry = EntryOf(scenario.entry);
    ASSERT_TRUE(entry);
    CacheState after;
    after.view = {true, Source(*entry)};
    after.file = after.view.bytes;
    after.hash = entry->m_Hash;
    for (int n = 1;; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " fails");
      ASSERT_LT(n, 100) << "the step never got through";
      SetUp(scenario, *entry);
      const auto before = State(*entry);
      const int lost_before = manager->FailedStoreWrites();
      std::shared_ptr<engine::testing::FailingFileSystem> files;
      if (fault == Fault::Store) {
        faulty->FailCallAt(n);
      } else {
        files = std::make_shared<engine::testing::FailingFileSystem>(n);
        manager->SetFileSystem(files);
      }
      const auto outcome = Step(scenario.entry);
      const bool reached = fault == Fault::Store ? faulty->Failed() : files->Failed();
      if (files && reached && failedCalls) failedCalls->push_back(files->FailedCall());
      faulty->FailCallAt(0);
      manager->SetFileSystem(std::shared_ptr<const engine::FileSystem>(std::shared_ptr<const engine::FileSystem>(), &engine::FileSystem::Local()));
      const auto state = State(*entry);
      EXPECT_FALSE(Strays());
      if (files) {
        EXPECT_EQ(files->OpenStreams(), 0);
      }
      if (!reached) {
        EXPECT_TRUE(outcome.completed);
        EXPECT_EQ(state.view, after.view);
        EXPECT_EQ(state.hash, after.hash);
        return;
      }
      // The cache answers as before or as after; its file and its hash are each one or the other,
      // never half a file.
      EXPECT_TRUE(state.view == before.view || state.view == after.view) << "hit " << state.view.hit;
      EXPECT_TRUE(state.file == before.file || state.file == after.file) << "a half-made or stray file";
      EXPECT_TRUE(state.hash == before.hash || state.hash == after.hash);
      if (outcome.completed) {
        EXPECT_EQ(testing::ReadAll(outcome.path), after.file) << "a reported success hands over the right file";
        EXPECT_TRUE(state.view == after.view || manager->FailedStoreWrites() > lost_before) << "a write the cache lost is counted";
      }
    }
  }

  std::shared_ptr<testing::FaultyHostStore> faulty;
  std::shared_ptr<HostKeyValueLocator> real;
};

TEST_F(BundleCacheFaults, EveryFailingCallOfTheBundleStepLeavesTheCacheAsBeforeOrAsAfter) {
  Ready();
  const Scenario scenarios[] = {
      {"a download", "common", Scenario::Before::Nothing},
      {"a cached file that passes its CRC check", "common", Scenario::Before::Cached},
      {"a cached file that fails its CRC check and is fetched again", "common", Scenario::Before::Damaged},
      {"a copy from the packaged folder", "base", Scenario::Before::Nothing, true},
      {"a packaged copy that fails its CRC check and is copied again", "base", Scenario::Before::Damaged, true},
  };
  for (const auto& scenario : scenarios) {
    Sweep(scenario, Fault::Store);
    std::vector<std::string> failed;
    Sweep(scenario, Fault::File, &failed);
    if (!scenario.copies) continue;
    // The copy's folder is flushed after the copy took the cache file's place (a rename is durable
    // only once its folder is), and that flush is one of the calls the sweep failed.
    SCOPED_TRACE(scenario.what);
    const auto cache = manager->CachePathOf(scenario.entry);
    std::string calls;
    for (const auto& call : failed) calls += "\n  " + call;
    const auto placed = std::find_if(failed.begin(), failed.end(),
                                     [&](const std::string& call) { return call.starts_with("replace ") && call.ends_with(" -> " + cache); });
    ASSERT_TRUE(placed != failed.end()) << "the copy is put in place; the calls failed:" << calls;
    const auto flushed = std::find(placed, failed.end(), "flush folder " + std::filesystem::path(cache).parent_path().string());
    EXPECT_TRUE(flushed != failed.end()) << "the cache folder is flushed after the copy is in place; the calls failed:" << calls;
  }
}

}  // namespace
}  // namespace vemlo
