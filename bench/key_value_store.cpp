// The host's SQLite key-value store against plain SQLite, interleaved in one run: puts of distinct
// keys (each call adds keys never stored before), with the store's own durability settings, in a
// batch and without one, against prepared inserts in one transaction on the same kind of file (the
// same table shape, journal mode and sync level, in the same folder). Target: at least 0.8 batched.
// Gets are timed alone.
//
//   taskset -c 2 build/release/bench/bench_key_value_store

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/RatioBench.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace {

using vemlo::bench::RatioKind;

constexpr int kPutsPerCall = 1000;
constexpr std::size_t kValueSize = 64;

// A fresh folder for one benchmark's files, removed with it.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() / ("vemlo-bench-kv-" + std::to_string(std::random_device{}()))) {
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

// Keys in the catalog's shape, each one new: the nth call of a side writes its own range.
class KeySource {
 public:
  const std::string& Next() {
    key_ = "catalog_entry_" + std::to_string(next_++);
    return key_;
  }

 private:
  std::string key_;
  long next_ = 0;
};

// Plain SQLite: the store's table shape and durability settings, one prepared insert, one
// transaction per call.
class PlainInserts {
 public:
  explicit PlainInserts(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
      throw std::runtime_error("cannot open the reference database " + path);
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=NORMAL");
    Execute("CREATE TABLE entries (k BLOB NOT NULL PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    if (sqlite3_prepare_v3(db_, "INSERT INTO entries (k, v) VALUES (?1, ?2)", -1, SQLITE_PREPARE_PERSISTENT, &insert_,
                           nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot prepare the reference insert");
  }
  ~PlainInserts() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  PlainInserts(const PlainInserts&) = delete;
  PlainInserts& operator=(const PlainInserts&) = delete;

  void Call(KeySource& keys, const engine::Bytes& value) {
    Execute("BEGIN");
    for (int i = 0; i < kPutsPerCall; ++i) {
      const auto& key = keys.Next();
      sqlite3_bind_blob(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_blob(insert_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      if (sqlite3_step(insert_) != SQLITE_DONE) throw std::runtime_error("the reference insert failed");
      sqlite3_reset(insert_);
    }
    Execute("COMMIT");
  }

 private:
  void Execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("the reference database refused ") + sql);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

void Puts(benchmark::State& state, bool batched) {
  const ScratchFolder folder;
  engine::SqliteKeyValueStore store(folder.File("store.db"));
  PlainInserts plain(folder.File("plain.db"));
  const engine::Bytes value(kValueSize, 0x5A);
  KeySource store_keys;
  KeySource plain_keys;
  std::optional<double> target;
  if (batched) target = 0.8;
  vemlo::bench::RunInterleaved(
      state,
      {std::string("store puts ") + (batched ? "in a batch" : "without a batch") + " / plain inserts in one transaction",
       RatioKind::Speed, target},
      [&] {
        if (batched) store.BeginBatch();
        for (int i = 0; i < kPutsPerCall; ++i) store.Put(engine::AsBytes(store_keys.Next()), value);
        if (batched) store.EndBatch();
      },
      [&] { plain.Call(plain_keys, value); });
  state.SetItemsProcessed(state.iterations() * kPutsPerCall);
}

void BM_PutInBatchVsPlainInserts(benchmark::State& state) { Puts(state, true); }
void BM_PutWithoutBatchVsPlainInserts(benchmark::State& state) { Puts(state, false); }
BENCHMARK(BM_PutInBatchVsPlainInserts)->Apply(vemlo::bench::Interleaved);
BENCHMARK(BM_PutWithoutBatchVsPlainInserts)->Iterations(11)->UseManualTime()->Unit(benchmark::kMillisecond);

void Gets(benchmark::State& state, bool batched) {
  const ScratchFolder folder;
  engine::SqliteKeyValueStore store(folder.File("store.db"));
  KeySource keys;
  {
    engine::KeyValueBatch batch(store);
    for (int i = 0; i < kPutsPerCall; ++i) store.Put(engine::AsBytes(keys.Next()), engine::Bytes(kValueSize, 0x5A));
  }
  for (auto _ : state) {
    KeySource again;
    if (batched) store.BeginBatch();
    for (int i = 0; i < kPutsPerCall; ++i) benchmark::DoNotOptimize(store.Get(engine::AsBytes(again.Next())));
    if (batched) store.EndBatch();
  }
  state.SetItemsProcessed(state.iterations() * kPutsPerCall);
}

void BM_GetWithoutBatch(benchmark::State& state) { Gets(state, false); }
void BM_GetInBatch(benchmark::State& state) { Gets(state, true); }
BENCHMARK(BM_GetWithoutBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetInBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
