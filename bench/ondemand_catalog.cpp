// Decoding and indexing a 100,000-entry on-demand catalog into the host's SQLite store over the
// index of the same catalog (a new catalog hash whose names did not change), against batched raw
// SQLite puts of the same keys and values (recorded from one indexing), interleaved in one run.
// Target: at least 0.7. The reference replays the index's own writes, so a write the index stops
// making leaves both sides: writing the name list's count once instead of after every name took
// 100,000 writes out of both (our side had paid little for them, since the store's batch keeps
// only the last value of a key; the reference paid for each). Where our side's time goes: the
// batch's commit is the same SQLite work as the reference's puts; decoding (the inflate, then the
// JSON read straight into the records) costs about a sixth of the reference, and the records'
// encoding with the batch's append of each write about a tenth. The JSON read was half the gap
// (the general event parser copied every character twice), and building a value tree per record
// most of the rest.
//
//   taskset -c 2 build/release/bench/bench_ondemand_catalog

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/PlainSqlitePuts.h"
#include "bench/RatioBench.h"
#include "bench/ScratchFolder.h"
#include "content/ondemand/OnDemandResourceCatalog.h"
#include "content/store/HostKeyValueLocator.h"
#include "engine/storage/MemoryKeyValueStore.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace {

using namespace vemlo;
constexpr int kEntries = 100000;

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
  bool Remove(engine::ByteSpan key) override { return store.Remove(key); }
  engine::MemoryKeyValueStore store;
  std::vector<std::pair<engine::Bytes, engine::Bytes>> writes;
};

void BM_DecodeAndIndexVsRawPuts(benchmark::State& state) {
  const vemlo::bench::ScratchFolder folder("catalog");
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
  vemlo::bench::PlainSqlitePuts plain(folder.File("plain.db"), vemlo::bench::PlainSqlitePuts::Statement::InsertOrReplace);
  vemlo::bench::Note("one call: " + std::to_string(kEntries) + " entries and assets, " + std::to_string(writes.size()) + " store writes");
  vemlo::bench::RunInterleaved(
      state, {"decode + index / raw SQLite puts of the same writes in one transaction", vemlo::bench::RatioKind::Speed, 0.7},
      [&] {
        const auto decoded = OnDemandResourceCatalogData::CreateFromFile(file, password, hash);
        const auto catalog = OnDemandResourceCatalog::CreateFromCatalogData(*decoded, store);
        // A fast index is one that is there.
        const auto last = catalog->FindAssetBundleByAssetName("asset/" + std::to_string(kEntries - 1));
        if (!last || last->m_Name != "bundle/" + std::to_string(kEntries - 1)) throw std::runtime_error("the index is not whole");
      },
      [&] { plain.PutAll(writes); });
}
BENCHMARK(BM_DecodeAndIndexVsRawPuts)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// The two halves on their own, for the report.
void BM_DecodeOnly(benchmark::State& state) {
  const vemlo::bench::ScratchFolder folder("catalog");
  const auto data = BigCatalog();
  const auto password = std::make_shared<const VolatilePassword>(engine::ToBytes("bench key"));
  const auto file = folder.File("catalog.enc");
  const auto bytes = data.ToFileBytes(*password, "h");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (auto _ : state) benchmark::DoNotOptimize(OnDemandResourceCatalogData::CreateFromFile(file, password, "h"));
}
void BM_IndexOnly(benchmark::State& state) {
  const vemlo::bench::ScratchFolder folder("catalog");
  const auto data = BigCatalog();
  auto store = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db")));
  for (auto _ : state) benchmark::DoNotOptimize(OnDemandResourceCatalog::CreateFromCatalogData(data, store));
}
BENCHMARK(BM_DecodeOnly)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexOnly)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
