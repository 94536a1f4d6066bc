// Decoding and indexing a 100,000-entry on-demand catalog into the host's SQLite store, against
// batched raw SQLite puts of the same keys and values (recorded from one indexing), interleaved in
// one run. Target: at least 0.5.
//
//   taskset -c 2 build/release/bench/bench_ondemand_catalog

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/RatioBench.h"
#include "content/ondemand/OnDemandResourceCatalog.h"
#include "content/store/HostKeyValueLocator.h"
#include "engine/storage/MemoryKeyValueStore.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace {

using namespace vemlo;
constexpr int kEntries = 100000;

class ScratchFolder {
 public:
  ScratchFolder() : path_(std::filesystem::temp_directory_path() / ("vemlo-bench-catalog-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  [[nodiscard]] std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

OnDemandResourceCatalogData BigCatalog() {
  OnDemandResourceCatalogData data;
  for (int i = 0; i < kEntries; ++i) {
    const auto n = std::to_string(i);
    OnDemandResourceEntry e;
    e.m_Name = "bundle/" + n;
    e.m_AssetNames = {"asset/" + n};
    e.m_AssetPaths = {"Assets/content/asset" + n + ".json"};
    e.m_Hash = "0123456789abcdef0123456789ab" + std::to_string(1000 + i % 9000);
    e.m_AssetBundleNameWithHash = e.m_Name + "_" + e.m_Hash;
    e.m_Crc = static_cast<std::uint32_t>(i * 2654435761u);
    e.m_IsRemote = true;
    data.m_AssetBundleList.push_back(std::move(e));
    data.m_AssetList.emplace_back("asset/" + n, "Assets/content/asset" + n + ".json", "bundle/" + n, "guid" + n);
  }
  return data;
}

// Every write one indexing makes, in order.
class CapturingLocator final : public IKeyValueLocator {
 public:
  bool isValid() override { return true; }
  bool HasKey(engine::ByteSpan key) override { return store.HasKey(key); }
  engine::Bytes Get(engine::ByteSpan key) override { return store.Get(key); }
  bool Put(engine::ByteSpan key, engine::ByteSpan value) override {
    writes.emplace_back(engine::Bytes(key.begin(), key.end()), engine::Bytes(value.begin(), value.end()));
    return store.Put(key, value);
  }
  void Reset() override { store.Reset(); }
  engine::MemoryKeyValueStore store;
  std::vector<std::pair<engine::Bytes, engine::Bytes>> writes;
};

// Raw SQLite: the store's table shape and durability settings, one prepared upsert, one
// transaction for all the writes.
class PlainPuts {
 public:
  explicit PlainPuts(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open the reference database");
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=NORMAL");
    Execute("CREATE TABLE entries (k BLOB NOT NULL PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    if (sqlite3_prepare_v3(db_, "INSERT OR REPLACE INTO entries (k, v) VALUES (?1, ?2)", -1, SQLITE_PREPARE_PERSISTENT, &put_, nullptr) !=
        SQLITE_OK)
      throw std::runtime_error("cannot prepare the reference put");
  }
  ~PlainPuts() {
    sqlite3_finalize(put_);
    sqlite3_close(db_);
  }
  PlainPuts(const PlainPuts&) = delete;
  PlainPuts& operator=(const PlainPuts&) = delete;

  void Call(const std::vector<std::pair<engine::Bytes, engine::Bytes>>& writes) {
    Execute("BEGIN");
    for (const auto& [k, v] : writes) {
      sqlite3_bind_blob(put_, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
      sqlite3_bind_blob(put_, 2, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
      if (sqlite3_step(put_) != SQLITE_DONE) throw std::runtime_error("the reference put failed");
      sqlite3_reset(put_);
    }
    Execute("COMMIT");
  }

 private:
  void Execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(std::string("refused ") + sql);
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
};

void BM_DecodeAndIndexVsRawPuts(benchmark::State& state) {
  const ScratchFolder folder;
  const auto data = BigCatalog();
  const auto password = std::make_shared<const VolatilePassword>(engine::ToBytes("bench key"));
  const std::string hash = "benchhash";
  const auto file = folder.File("catalog.enc");
  {
    const auto bytes = data.ToFileBytes(*password, hash);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto capture = std::make_shared<CapturingLocator>();
  (void)OnDemandResourceCatalog::CreateFromCatalogData(data, capture);
  const auto writes = capture->writes;
  auto store = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db")));
  PlainPuts plain(folder.File("plain.db"));
  vemlo::bench::Note("one call: " + std::to_string(kEntries) + " entries and assets, " + std::to_string(writes.size()) + " store writes");
  vemlo::bench::RunInterleaved(
      state, {"decode + index / raw SQLite puts of the same writes in one transaction", vemlo::bench::RatioKind::Speed, 0.5},
      [&] {
        const auto decoded = OnDemandResourceCatalogData::CreateFromFile(file, password, hash);
        benchmark::DoNotOptimize(OnDemandResourceCatalog::CreateFromCatalogData(*decoded, store));
      },
      [&] { plain.Call(writes); });
}
BENCHMARK(BM_DecodeAndIndexVsRawPuts)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// The two halves on their own, for the report.
void BM_DecodeOnly(benchmark::State& state) {
  const ScratchFolder folder;
  const auto data = BigCatalog();
  const auto password = std::make_shared<const VolatilePassword>(engine::ToBytes("bench key"));
  const auto file = folder.File("catalog.enc");
  const auto bytes = data.ToFileBytes(*password, "h");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (auto _ : state) benchmark::DoNotOptimize(OnDemandResourceCatalogData::CreateFromFile(file, password, "h"));
}
void BM_IndexOnly(benchmark::State& state) {
  const ScratchFolder folder;
  const auto data = BigCatalog();
  auto store = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db")));
  for (auto _ : state) benchmark::DoNotOptimize(OnDemandResourceCatalog::CreateFromCatalogData(data, store));
}
BENCHMARK(BM_DecodeOnly)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexOnly)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
