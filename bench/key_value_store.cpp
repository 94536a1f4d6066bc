// Puts and gets per second of the host's SQLite key-value store, with and without a batch.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "engine/storage/SqliteKeyValueStore.h"

namespace {

constexpr int kEntries = 2000;

std::string Folder() {
  const auto path = std::filesystem::temp_directory_path() / ("vemlo-bench-kv-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(path);
  return path.string();
}

std::string Key(int i) { return "catalog_entry_" + std::to_string(i); }

void Puts(benchmark::State& state, bool batched) {
  const auto folder = Folder();
  {
    engine::SqliteKeyValueStore store(folder + "/kv.db");
    const engine::Bytes value(64, 0x5A);
    for (auto _ : state) {
      if (batched) store.BeginBatch();
      for (int i = 0; i < kEntries; ++i) store.Put(engine::AsBytes(Key(i)), value);
      if (batched) store.EndBatch();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
  }
  std::filesystem::remove_all(folder);
}

void BM_PutWithoutBatch(benchmark::State& state) { Puts(state, false); }
void BM_PutInBatch(benchmark::State& state) { Puts(state, true); }
BENCHMARK(BM_PutWithoutBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PutInBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void Gets(benchmark::State& state, bool batched) {
  const auto folder = Folder();
  {
    engine::SqliteKeyValueStore store(folder + "/kv.db");
    {
      engine::KeyValueBatch batch(store);
      for (int i = 0; i < kEntries; ++i) store.Put(engine::AsBytes(Key(i)), engine::Bytes(64, 0x5A));
    }
    for (auto _ : state) {
      if (batched) store.BeginBatch();
      for (int i = 0; i < kEntries; ++i) benchmark::DoNotOptimize(store.Get(engine::AsBytes(Key(i))));
      if (batched) store.EndBatch();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
  }
  std::filesystem::remove_all(folder);
}

void BM_GetWithoutBatch(benchmark::State& state) { Gets(state, false); }
void BM_GetInBatch(benchmark::State& state) { Gets(state, true); }
BENCHMARK(BM_GetWithoutBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetInBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
