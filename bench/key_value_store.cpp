// The host's SQLite key-value store against plain SQLite, interleaved in one run: puts of distinct
// keys (each call adds keys never stored before), with the store's own durability settings, in a
// batch and without one, against prepared inserts in one transaction on the same kind of file (the
// same table shape, journal mode and sync level, in the same folder). Target: at least 0.8 batched.
// Gets are timed alone.
//
//   taskset -c 2 build/release/bench/bench_key_value_store

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/PlainSqlitePuts.h"
#include "bench/RatioBench.h"
#include "bench/ScratchFolder.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace {

using vemlo::bench::RatioKind;

constexpr int kPutsPerCall = 1000;
constexpr std::size_t kValueSize = 64;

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

void Puts(benchmark::State& state, bool batched) {
  const vemlo::bench::ScratchFolder folder("kv");
  engine::SqliteKeyValueStore store(folder.File("store.db"));
  vemlo::bench::PlainSqlitePuts plain(folder.File("plain.db"), vemlo::bench::PlainSqlitePuts::Statement::Insert);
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
        if (batched) store.CommitBatch();
      },
      [&] {
        plain.Begin();
        for (int i = 0; i < kPutsPerCall; ++i) plain.Put(plain_keys.Next(), value);
        plain.Commit();
      });
  state.SetItemsProcessed(state.iterations() * kPutsPerCall);
}

void BM_PutInBatchVsPlainInserts(benchmark::State& state) { Puts(state, true); }
void BM_PutWithoutBatchVsPlainInserts(benchmark::State& state) { Puts(state, false); }
BENCHMARK(BM_PutInBatchVsPlainInserts)->Apply(vemlo::bench::Interleaved);
BENCHMARK(BM_PutWithoutBatchVsPlainInserts)->Iterations(11)->UseManualTime()->Unit(benchmark::kMillisecond);

void Gets(benchmark::State& state, bool batched) {
  const vemlo::bench::ScratchFolder folder("kv");
  engine::SqliteKeyValueStore store(folder.File("store.db"));
  KeySource keys;
  {
    engine::KeyValueBatch batch(store);
    for (int i = 0; i < kPutsPerCall; ++i) store.Put(engine::AsBytes(keys.Next()), engine::Bytes(kValueSize, 0x5A));
    batch.Commit();
  }
  for (auto _ : state) {
    KeySource again;
    if (batched) store.BeginBatch();
    for (int i = 0; i < kPutsPerCall; ++i) benchmark::DoNotOptimize(store.Get(engine::AsBytes(again.Next())));
    if (batched) store.CommitBatch();
  }
  state.SetItemsProcessed(state.iterations() * kPutsPerCall);
}

void BM_GetWithoutBatch(benchmark::State& state) { Gets(state, false); }
void BM_GetInBatch(benchmark::State& state) { Gets(state, true); }
BENCHMARK(BM_GetWithoutBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetInBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
