// Tables at the sizes games ship load with the default settings, many short rows as well as fewer
// long ones: every row kept, and the most memory the load held (measured in this process) within
// three times the table's text and the road's own baseline. Rows longer than the budget are
// refused as they grow: four at once keep the process within its baseline and a few inflate
// pieces, never near the rows' size. A file too large for the budget is refused before it is read.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "content/masterdata/MasterDataInflateBudget.h"
#include "content/masterdata/MasterDataTestFiles.h"
#include "content/masterdata/MasterDataUtil.h"
#include "content/store/LocatorStringPairList.h"
#include "engine/crypto/Compression.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "engine/HeapPeak.h"
#include "tools/masterdata/MasterDataServerTestSupport.h"

namespace vemlo::testing {
namespace {

using engine::testing::HeapPeak;

// What the road allocates whatever the file's size: SQLite's page cache (2 MB) and log index,
// the downloader's and the inflater's buffers, the pool's stages.
constexpr std::int64_t kBaseline = std::int64_t{8} << 20;

// Row i's value: `size` bytes that change from row to row.
std::string ValueOf(std::size_t i, std::size_t size) {
  std::string value(size, 'a');
  for (std::size_t j = 0; j < size; ++j) value[j] = static_cast<char>('a' + (i * 7 + j * 3) % 26);
  return value;
}

// Rows "T.rI,<value>" as a user writes them.
std::string Table(std::size_t rows, std::size_t valueBytes) {
  std::string text;
  text.reserve(rows * (valueBytes + 12));
  for (std::size_t i = 0; i < rows; ++i) {
    if (i) text += '\n';
    text += "T.r" + std::to_string(i) + "," + ValueOf(i, valueBytes);
  }
  return text;
}

// Every "_ENTRY__T." entry of a store file, read with SQLite itself, checked against its row:
// the number of rows whose entry holds its value.
std::size_t RowsKept(const std::string& path, std::size_t valueBytes) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT k, v FROM entries WHERE k >= CAST('_ENTRY__T.' AS BLOB) AND k < CAST('_ENTRY__T/' AS BLOB)", -1,
                               &select, nullptr),
            SQLITE_OK);
  std::size_t kept = 0;
  const std::string prefix = "_ENTRY__T.r";
  while (sqlite3_step(select) == SQLITE_ROW) {
    const std::string_view key(static_cast<const char*>(sqlite3_column_blob(select, 0)), static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
    const std::string_view value(static_cast<const char*>(sqlite3_column_blob(select, 1)), static_cast<std::size_t>(sqlite3_column_bytes(select, 1)));
    const auto i = std::stoull(std::string(key.substr(prefix.size())));
    if (value == ValueOf(i, valueBytes)) ++kept;
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return kept;
}

struct TableSize {
  std::size_t rows;
  std::size_t valueBytes;
};

class MasterDataTableSizes : public MasterDataServerTest, public ::testing::WithParamInterface<TableSize> {};

TEST_P(MasterDataTableSizes, LoadWithTheDefaultsEveryRowKeptWithinThreeTimesTheText) {
  const auto [rows, valueBytes] = GetParam();
  std::int64_t text = 0;
  {
    const auto table = Table(rows, valueBytes);
    text = static_cast<std::int64_t>(table.size());
    BuildTree({{"T", table}});
  }
  const auto path = folder.File("store.db");
  StartSystem(std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(path)));
  system->LoadInit();
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(system->IsCatalogReady());
  const auto loader = MasterDataSystem::CreateTableLoader("T");
  std::int64_t peak = 0;
  {
    const HeapPeak heap;
    ASSERT_TRUE(heap.Works());
    ASSERT_TRUE(LoadAll(std::chrono::seconds(240), loader));
    peak = heap.Bytes();
  }
  ASSERT_TRUE(loader->OK());
  EXPECT_FALSE(loader->Error());
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), 0u) << "nothing refused";
  EXPECT_EQ(LocatorStringPairList(store, "_NAMESAPCE__T").Count(), static_cast<std::int32_t>(rows));
  const auto last = MasterDataSystem::CreateLoader("T", "r" + std::to_string(rows - 1));
  ASSERT_TRUE(LoadAll(last));
  EXPECT_EQ(last->GetRaw(), ValueOf(rows - 1, valueBytes));
  EXPECT_EQ(RowsKept(path, valueBytes), rows) << "every row's entry holds its value";
  RecordProperty("text_bytes", std::to_string(text));
  RecordProperty("peak_bytes", std::to_string(peak));
  EXPECT_LE(peak, 3 * text + kBaseline) << "peak " << peak << " bytes for " << text << " bytes of text in " << rows << " rows";
  EXPECT_EQ(MasterDataInflateBudget::InUse(), 0u);
}

// The files of the fault that made the bound: 150,000 rows of about 40 bytes loaded, 200,000 of
// them, 300,000 of about 12 bytes and 60,000 of about 300 were refused; a million short rows; and
// long rows, where the bytes a row keeps beside its text do not show.
INSTANTIATE_TEST_SUITE_P(Sizes, MasterDataTableSizes,
                         ::testing::Values(TableSize{150000, 40}, TableSize{200000, 40}, TableSize{300000, 12}, TableSize{60000, 300},
                                           TableSize{1000000, 12}, TableSize{1000, 16000}),
                         [](const ::testing::TestParamInfo<TableSize>& info) {
                           return std::to_string(info.param.rows) + "RowsOf" + std::to_string(info.param.valueBytes);
                         });

class MasterDataLongRows : public MasterDataServerTest {};

TEST_F(MasterDataLongRows, FourRowsLongerThanTheBudgetAreRefusedTogetherWithoutGatheringThem) {
  // Four namespaces of one 200 MiB row each (a few hundred kB on the server), fetched together
  // with the default budget: each is refused as its row grows past what the budget can hold.
  constexpr std::size_t kRow = std::size_t{200} << 20;
  engine::Bytes body;
  {
    std::string row = "big,";
    row.append(kRow, 'x');
    body = engine::RawDeflate(engine::AsBytes(row));
  }
  const auto dataKey = MasterDataUtil::PasswordMakeLogic("a", "b", "c");
  std::string files;
  std::size_t served = 0;
  const std::vector<std::string> names = {"L0", "L1", "L2", "L3"};
  for (const auto& ns : names) {
    const MasterDataManifestEntry entry{"h1", ns, "", SecurityHashCrc32::Update(0xFFFFFFFFu, body)};
    const auto file = EncryptBody(body, entry.BuildMasterDataFileName(), dataKey);
    served = file.size();
    Serve("repo/main/" + entry.BuildMasterDataFileName(), file);
    nlohmann::ordered_json json = entry;
    files += (files.empty() ? "" : ",") + json.dump();
  }
  const engine::Bytes catalogKey(32, 0x41);
  Serve("repo/main/hash.json", engine::AsBytes(R"({"CP":")" + engine::BigEndianToDecimal(TreeKey().PrivatePower(catalogKey)) + R"(","H":"h"})"));
  Serve("repo/main/catalog-h.enc", EncryptText(R"({"K1":"a","K2":"b","K3":"c","Files":[)" + files + "]}", "catalog", catalogKey));
  StartSystem(std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db"))));
  system->LoadInit();
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(system->IsCatalogReady());
  std::vector<std::shared_ptr<MasterDataTableLoader>> loaders;
  for (const auto& ns : names) loaders.push_back(MasterDataSystem::CreateTableLoader(ns));
  log->Clear();
  std::int64_t peak = 0;
  {
    const HeapPeak heap;
    ASSERT_TRUE(LoadEvery(loaders, std::chrono::seconds(120)));
    peak = heap.Bytes();
  }
  for (const auto& loader : loaders) EXPECT_TRUE(loader->DownloadError());
  for (const auto& ns : names) {
    EXPECT_EQ(Logged("namespace \"" + ns + "\" is refused: it needs at least "), 1u) << ns;
  }
  EXPECT_EQ(Logged("(set with MasterDataSystem::SetInflatedBudget)"), names.size());
  RecordProperty("peak_bytes", std::to_string(peak));
  // Each stage holds its file, decrypted too, and one inflate piece; nothing of the row.
  const auto bound = kBaseline + static_cast<std::int64_t>(names.size() * (engine::kInflatePiece + 3 * served));
  EXPECT_LT(peak, bound) << "peak " << peak << " bytes";
  EXPECT_EQ(MasterDataInflateBudget::InUse(), 0u);
}

TEST_F(MasterDataLongRows, AFileThatAloneCannotFitTheBudgetIsRefusedBeforeItIsRead) {
  // About 3 MB on the server that do not compress, under a budget of 4 MiB: read and decrypted,
  // the file alone would take twice that, so it is refused on its size, before it is read.
  std::mt19937 random(38);
  std::string row = "A.x,";
  for (int i = 0; i < 4000000; ++i) row += static_cast<char>('-' + random() % 80);  // printable, no comma
  const auto tree = BuildTree({{"A", row}, {"B", "B.k,1"}});
  const auto served = std::filesystem::file_size(folder.File("www/repo/main/" + Entry(tree, "A").BuildMasterDataFileName()));
  constexpr std::size_t kBudget = std::size_t{4} << 20;
  ASSERT_GT(2 * served, kBudget);
  StartSystem(std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db"))));
  system->LoadInit();
  ASSERT_TRUE(Settle());
  MasterDataSystem::SetInflatedBudget(kBudget);
  const auto big = MasterDataSystem::CreateLoader("A", "x");
  log->Clear();
  ASSERT_TRUE(LoadAll(big));
  EXPECT_TRUE(big->DownloadError());
  EXPECT_EQ(Logged("namespace \"A\" is refused: it needs at least " + std::to_string(2 * served) + " bytes, more than the budget of " +
                   std::to_string(kBudget)),
            1u)
      << "refused on the file's size alone";
  const auto small = MasterDataSystem::CreateLoader("B", "k");
  ASSERT_TRUE(LoadAll(small));
  EXPECT_TRUE(small->OK()) << "a file that fits loads under the same budget";
}

}  // namespace
}  // namespace vemlo::testing
