// Master data at sizes a game reaches: a catalog of a thousand namespaces read once for all its
// loaders, one large data file stored with memory bounded by what it inflates to, and files past
// the inflate cap or the shared budget refused, counted and named in a warning.

#include <gtest/gtest.h>

#include <algorithm>

#include "content/masterdata/MasterDataInflateBudget.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "engine/HeapPeak.h"
#include "tools/masterdata/MasterDataServerTestSupport.h"

namespace vemlo::testing {
namespace {

using engine::testing::HeapPeak;

class MasterDataScaleThreads : public MasterDataServerTest {};

TEST_F(MasterDataScaleThreads, AThousandNamespacesAreParsedOnceForAHundredLoaders) {
  std::map<std::string, std::string> namespaces;
  for (int n = 0; n < 1000; ++n) namespaces["N" + std::to_string(n)] = "N" + std::to_string(n) + ".k," + std::to_string(n);
  const auto tree = BuildTree(namespaces);
  StartSystem();
  system->LoadInit();
  ASSERT_TRUE(Settle());
  ASSERT_EQ(system->CatalogParses(), 1u) << "the catalog step parses what it stores";
  std::vector<std::shared_ptr<MasterDataTableLoader>> loaders;
  for (int n = 0; n < 1000; n += 10) loaders.push_back(MasterDataSystem::CreateTableLoader("N" + std::to_string(n)));
  ASSERT_TRUE(LoadEvery(loaders, std::chrono::seconds(60)));
  for (std::size_t i = 0; i < loaders.size(); ++i) {
    ASSERT_TRUE(loaders[i]->OK()) << i;
    EXPECT_EQ(loaders[i]->Get<int>(), (std::map<std::string, int>{{"k", static_cast<int>(10 * i)}}));
  }
  EXPECT_EQ(system->CatalogParses(), 1u) << "100 local checks and 100 final-hash checks read the parsed catalog";

  // Another catalog is parsed once more, by the step that stores it.
  namespaces["N0"] = "N0.k,changed";
  BuildTree(namespaces);
  system->LoadInit();
  ASSERT_TRUE(Settle());
  const auto changed = MasterDataSystem::CreateTableLoader("N0");
  ASSERT_TRUE(LoadAll(changed));
  EXPECT_EQ(changed->Get<std::string>().at("k"), "changed");
  EXPECT_EQ(system->CatalogParses(), 2u);
}

// Rows of `rowBytes` bytes each (compressible, so the file is small) up to about `total` bytes.
std::string LargeRows(const std::string& ns, std::size_t total, std::size_t rowBytes) {
  std::string text;
  text.reserve(total + rowBytes);
  for (int i = 0; text.size() < total; ++i) {
    if (i) text += '\n';
    text += ns + ".r" + std::to_string(i) + ",";
    text.append(rowBytes, static_cast<char>('a' + i % 26));
  }
  return text;
}

class MasterDataMemory : public MasterDataServerTest {
 protected:
  // A system on a SQLite store (an in-memory store would hold every row itself), ready.
  tools::MasterDataTreeResult StartReady(const std::map<std::string, std::string>& namespaces) {
    auto tree = BuildTree(namespaces);
    StartSystem(std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db"))));
    system->LoadInit();
    EXPECT_TRUE(Settle());
    EXPECT_TRUE(system->IsCatalogReady());
    return tree;
  }
};

TEST_F(MasterDataMemory, OneLargeFileIsStoredWithinAboutTwiceWhatItInflatesTo) {
  // Its rows are kept once until the commit; nothing else holds more than an inflate piece.
  constexpr std::size_t kInflated = std::size_t{8} << 20;
  const auto text = LargeRows("Big", kInflated, 16000);
  StartReady({{"Big", text}});
  const auto loader = MasterDataSystem::CreateTableLoader("Big");
  std::int64_t peak = 0;
  {
    const HeapPeak heap;
    ASSERT_TRUE(heap.Works());
    ASSERT_TRUE(LoadAll(std::chrono::seconds(120), loader));
    peak = heap.Bytes();
  }
  ASSERT_TRUE(loader->OK());
  EXPECT_EQ(MasterDataSystem::CreateLoader("Big", "r7")->GetRaw(), std::string(16000, 'h'));
  RecordProperty("peak_bytes", std::to_string(peak));
  EXPECT_LT(peak, static_cast<std::int64_t>(5 * kInflated / 2)) << "peak " << peak << " bytes for " << text.size() << " inflated";
  EXPECT_EQ(MasterDataInflateBudget::InUse(), 0u) << "the stage gave its budget back";
}

TEST_F(MasterDataMemory, AFilePastTheCapIsRefusedBeforeItIsHeldCountedAndNamedOnce) {
  const auto tree = StartReady({{"Big", LargeRows("Big", std::size_t{16} << 20, 16000)}, {"Small", "Small.k,1"}});
  MasterDataSystem::SetMaxInflatedSize(std::size_t{8} << 20);
  const auto one = MasterDataSystem::CreateLoader("Big", "r1");
  const auto two = MasterDataSystem::CreateTableLoader("Big");
  std::int64_t peak = 0;
  log->Clear();
  {
    const HeapPeak heap;
    ASSERT_TRUE(LoadAll(one, two));
    peak = heap.Bytes();
  }
  EXPECT_TRUE(one->DownloadError());
  EXPECT_TRUE(two->DownloadError());
  EXPECT_EQ(system->ErrorCount(), 1) << "one refused file, one failure";
  EXPECT_EQ(Logged(R"(namespace "Big" is refused)" ": it inflates past the cap of 8388608 bytes"), 1u);
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), 1u);
  EXPECT_EQ(Logged(std::string(100, 'b')), 0u) << "no row text in the log";
  EXPECT_LT(peak, std::int64_t{8} << 20) << "refused as it inflates, without holding what it inflated";
  EXPECT_NE(Stored("_HASH__Big"), Entry(tree, "Big").H);
  EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, "_ENTRY__Big.r1")) << "nothing of it was written";
  const auto small = MasterDataSystem::CreateLoader("Small", "k");
  ASSERT_TRUE(LoadAll(small));
  EXPECT_TRUE(small->OK()) << "other namespaces load as before";
}

TEST_F(MasterDataScaleThreads, StagesShareTheBudgetAndOnlyAFileThatAloneExceedsItIsRefused) {
  // Four files of which any one fits the budget but no two together: all load, one after the
  // other, and what the stages held at once never passed the budget. A fifth needs more than
  // the whole budget and is refused.
  std::map<std::string, std::string> namespaces;
  for (const char* ns : {"A", "B", "C", "D"}) namespaces[ns] = LargeRows(ns, std::size_t{1} << 20, 8000);
  namespaces["E"] = LargeRows("E", std::size_t{4} << 20, 8000);
  BuildTree(namespaces);
  StartSystem(std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db"))));
  system->LoadInit();
  ASSERT_TRUE(Settle());
  constexpr std::size_t kBudget = std::size_t{2} << 20;  // one 1 MiB file's rows and piece, not two
  MasterDataSystem::SetInflatedBudget(kBudget);
  MasterDataInflateBudget::ResetPeak();
  const auto a = MasterDataSystem::CreateTableLoader("A");
  const auto b = MasterDataSystem::CreateTableLoader("B");
  const auto c = MasterDataSystem::CreateTableLoader("C");
  const auto d = MasterDataSystem::CreateTableLoader("D");
  ASSERT_TRUE(LoadAll(std::chrono::seconds(60), a, b, c, d));
  for (const auto& loader : {a, b, c, d}) EXPECT_TRUE(loader->OK());
  EXPECT_EQ(system->ErrorCount(), 0);
  EXPECT_GT(MasterDataInflateBudget::Peak(), kBudget / 2);
  EXPECT_LE(MasterDataInflateBudget::Peak(), kBudget);
  const auto e = MasterDataSystem::CreateLoader("E", "r0");
  ASSERT_TRUE(LoadAll(e));
  EXPECT_TRUE(e->DownloadError());
  EXPECT_EQ(Logged(R"(namespace "E" is refused: it needs )"), 1u);
  EXPECT_EQ(MasterDataInflateBudget::InUse(), 0u);
}

}  // namespace
}  // namespace vemlo::testing
