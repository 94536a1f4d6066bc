// Master data:
//   - storing one 100,000-row data file (decrypt, CRC check, a pass that measures the rows, inflate,
//     split, store with the namespace list and the record of its keys, in one store batch) into the
//     host's SQLite store, against batched raw SQLite puts of the same entries the file leaves in
//     the store (prepared INSERT OR REPLACE in one transaction, the store's table shape and
//     durability settings), interleaved in one run. Target: at least 0.8.
//   - the same for a file of 300,000 short rows (12-byte values), with the peak resident memory
//     each side adds per row, into an empty store and over the same rows. Target: at least 0.8.
//   - 1,000 table loaders on an empty store, with a catalog of 10,000 namespaces, against our
//     storage server on loopback: a system that has not parsed the catalog yet against one that
//     has, interleaved; the time of each and the peak resident memory each side adds, measured
//     from inside the process. Target: the cold side costs at most 1.1 of the warm one (the
//     catalog is parsed once, not once per loader).
//   - the hash-plus-catalog road (LoadInit until the catalog is ready), timed alone, frames stepped
//     back to back.
//
//   taskset -c 2 build/release/bench/bench_masterdata --benchmark_filter='StoreDataFile|StoreShortRows'
//   taskset -c 2-5 build/release/bench/bench_masterdata --benchmark_filter=TableLoaders   (pool threads need cores)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "bench/PlainSqlitePuts.h"
#include "bench/RatioBench.h"
#include "bench/ScratchFolder.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "content/masterdata/MasterDataCatalogCache.h"
#include "content/masterdata/MasterDataLoader.h"
#include "content/masterdata/MasterDataRows.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/masterdata/MasterDataUtil.h"
#include "content/store/HostKeyValueLocator.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "content/store/StringPair.h"
#include "engine/World.h"
#include "engine/crypto/Rsa.h"
#include "engine/crypto/Aes.h"
#include "engine/crypto/Compression.h"
#include "engine/crypto/Digest.h"
#include "engine/platform/ResidentMemory.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "foundation/scheduling/AsyncTaskManager.h"
#include "tools/masterdata-tree/MasterDataTree.h"
#include "tools/storage-server/StorageServer.h"

namespace {

using vemlo::bench::RatioKind;

// One data file of `rows` rows ("Bench.<key>,<value>", as `row` makes them) ready to store into
// a fresh SQLite store, and the entries it leaves there, for raw SQLite puts of the same.
struct DataFileBench {
  DataFileBench(const vemlo::bench::ScratchFolder& folder, int rows, const std::function<std::pair<std::string, std::string>(int)>& row)
      : host(std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db"))),
        store(std::make_shared<vemlo::HostKeyValueLocator>(host)),
        plain(folder.File("plain.db"), vemlo::bench::PlainSqlitePuts::Statement::InsertOrReplace),
        rowCount(rows) {
    std::string text;
    for (int i = 0; i < rows; ++i) {
      const auto [key, value] = row(i);
      if (i) text += '\n';
      text += "Bench." + key + "," + value;
    }
    textBytes = text.size();
    job.store = store;
    job.name = "Bench-h1.enc";
    job.dataKey = vemlo::MasterDataUtil::PasswordMakeLogic("k1", "k2", "k3");
    job.decrypt = &vemlo::MasterDataSystem::Decrypt;
    job.maxInflated = vemlo::MasterDataSystem::DEFAULT_MAX_INFLATED_SIZE;
    job.catalogHashKey = vemlo::MasterDataSystem::STORE_CATALOG_HASH_KEY;
    job.catalogs =
        std::make_shared<vemlo::MasterDataCatalogCache>(vemlo::MasterDataSystem::STORE_CATALOG_KEY, vemlo::MasterDataSystem::STORE_CATALOG_HASH_KEY);
    const auto body = engine::RawDeflate(engine::AsBytes(text), 9);
    job.entry = {"h1", "Bench", "", vemlo::SecurityHashCrc32::Update(0xFFFFFFFFu, body)};
    engine::Bytes plainFile(16, 0x11);
    plainFile.insert(plainFile.end(), body.begin(), body.end());
    file = engine::AesCbcEncrypt(job.dataKey, engine::Md5(engine::AsBytes(job.name)), plainFile);
    vemlo::MasterDataManifestFile catalog;
    catalog.Files.push_back(job.entry);
    vemlo::KeyValueLocatorUtil::PutAny(*store, vemlo::MasterDataSystem::STORE_CATALOG_KEY, catalog);

    // What the file leaves in the store: each row's entry and list item, the list's length, the
    // namespace's hash, the record of its keys and its final hash.
    entries.reserve(2 * static_cast<std::size_t>(rows) + 4);
    entries.emplace_back("_NAMESAPCE__Bench", "h1");
    std::vector<std::string> keys;
    for (int i = 0; i < rows; ++i) {
      const auto [key, value] = row(i);
      entries.emplace_back("_ENTRY__Bench." + key, value);
      const nlohmann::ordered_json item = vemlo::StringPair(key, value);
      entries.emplace_back("_NAMESAPCE__Bench_index_" + std::to_string(i), item.dump());
      keys.push_back("Bench." + key);
    }
    const std::int32_t count = rows;
    entries.emplace_back("_NAMESAPCE__Bench_length", std::string(reinterpret_cast<const char*>(&count), sizeof count));
    std::sort(keys.begin(), keys.end());
    std::string record;
    for (const auto& key : keys) record += (record.empty() ? "" : "\n") + key;
    entries.emplace_back("_ROWKEYS__Bench", record);
    entries.emplace_back("_HASH__Bench", "h1");
  }

  void Store() {
    if (!vemlo::MasterDataRows::StoreFile(job, file)) throw std::runtime_error("the file was not kept");
  }
  void PutRaw() { plain.PutAll(entries); }

  std::shared_ptr<engine::SqliteKeyValueStore> host;
  std::shared_ptr<vemlo::HostKeyValueLocator> store;
  vemlo::bench::PlainSqlitePuts plain;
  vemlo::MasterDataRowJob job;
  engine::Bytes file;
  std::vector<std::pair<std::string, std::string>> entries;
  int rowCount = 0;
  std::size_t textBytes = 0;
};

// The most memory resident at once while `side` runs, above what was resident before it, with
// the allocator's free pages given back first so that memory it reuses counts as well.
std::int64_t PeakAdded(const std::function<void()>& side) {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  engine::ResidentMemory::ResetPeak();
  const auto before = engine::ResidentMemory::Bytes();
  side();
  return engine::ResidentMemory::PeakBytes() - before;
}

void BM_StoreDataFileVsRawPuts(benchmark::State& state) {
  constexpr int kRows = 100000;
  const vemlo::bench::ScratchFolder folder("masterdata");
  DataFileBench bench(folder, kRows, [](int i) {
    return std::pair{"row" + std::to_string(i), "value of row " + std::to_string(i) + ",with a comma"};
  });
  vemlo::bench::RunInterleaved(state, {"storing a 100,000-row data file / raw SQLite puts of its entries", RatioKind::Speed, 0.8},
                               [&] { bench.Store(); }, [&] { bench.PutRaw(); });
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StoreDataFileVsRawPuts)->Apply(vemlo::bench::Interleaved);

// Short rows, where what a row keeps beside its text shows: 300,000 rows of 12-byte values. The
// peak memory each side adds per row (and the text's bytes per row), measured from inside the
// process, and the time against raw puts of the same entries in one transaction.
void BM_StoreShortRowsVsRawPuts(benchmark::State& state) {
  constexpr int kRows = 300000;
  const vemlo::bench::ScratchFolder folder("masterdata-short");
  DataFileBench bench(folder, kRows, [](int i) {
    std::string value(12, 'a');
    for (std::size_t j = 0; j < value.size(); ++j) value[j] = static_cast<char>('a' + (i * 7 + static_cast<int>(j) * 3) % 26);
    return std::pair{"r" + std::to_string(i), value};
  });
  // Into an empty store first (no rows to retire), then over the same rows (the record read back).
  const auto intoEmpty = PeakAdded([&] { bench.Store(); });
  const auto overSame = PeakAdded([&] { bench.Store(); });
  const auto raw = PeakAdded([&] { bench.PutRaw(); });
  vemlo::bench::RunInterleaved(state, {"storing 300,000 short rows / raw SQLite puts of their entries", RatioKind::Speed, 0.8},
                               [&] { bench.Store(); }, [&] { bench.PutRaw(); });
  state.counters["text_B_per_row"] = static_cast<double>(bench.textBytes) / kRows;
  state.counters["peak_B_per_row"] = static_cast<double>(intoEmpty) / kRows;
  state.counters["peak_again_B_per_row"] = static_cast<double>(overSame) / kRows;
  state.counters["raw_peak_B_per_row"] = static_cast<double>(raw) / kRows;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StoreShortRowsVsRawPuts)->Apply(vemlo::bench::Interleaved);

// A tree of `namespaces` one-row namespaces built by the tree builder and served by our storage
// server on loopback, with the settings and public key a system reads it with.
struct ServedTree {
  ServedTree(const vemlo::bench::ScratchFolder& folder, int namespaces) : tree(Build(folder, namespaces)), server(ServerOptions(folder)) {
    std::filesystem::create_directories(folder.File("tmp"));
    setting->ServerUrl = server.Url("");
    setting->RepositoryPath = "repo";
    setting->DefaultBranch = "main";
    std::ifstream keyFile(folder.File("keys/key.pem"));
    const std::string keyPem(std::istreambuf_iterator<char>(keyFile), {});
    publicKey = engine::RsaPrivateKey::FromPrivatePem(keyPem).PublicParameters();
  }

  static vemlo::tools::MasterDataTreeResult Build(const vemlo::bench::ScratchFolder& folder, int namespaces) {
    std::filesystem::create_directories(folder.File("rows"));
    for (int n = 0; n < namespaces; ++n) std::ofstream(folder.File("rows/N" + std::to_string(n) + ".txt")) << "N" << n << ".k," << n;
    vemlo::tools::MasterDataTreeOptions options;
    options.source = folder.File("rows");
    options.out = folder.File("www");
    options.repo = "repo";
    options.branch = "main";
    options.key_file = folder.File("keys/key.pem");
    return vemlo::tools::MasterDataTree::Build(options);
  }
  static vemlo::tools::StorageServer::Options ServerOptions(const vemlo::bench::ScratchFolder& folder) {
    vemlo::tools::StorageServer::Options options;
    options.root = folder.File("www");
    return options;
  }

  vemlo::tools::MasterDataTreeResult tree;
  vemlo::tools::StorageServer server;
  std::shared_ptr<vemlo::MasterDataServerSetting> setting = std::make_shared<vemlo::MasterDataServerSetting>();
  engine::RsaPublicParameters publicKey;
};

// 1,000 table loaders on an empty SQLite store, with a catalog of 10,000 namespaces already
// stored (as LoadCatalogFromCache finds it), each loader fetching its namespace's file from our
// server. Cold: a new system, which has not parsed the catalog; warm: one system throughout, whose
// parsed catalog (keyed by the catalog hash) serves every round.
void BM_TableLoadersOnAnEmptyStore(benchmark::State& state) {
  constexpr int kNamespaces = 10000;
  constexpr int kLoaders = 1000;
  const vemlo::bench::ScratchFolder folder("masterdata-loaders");
  ServedTree served(folder, kNamespaces);
  const auto& tree = served.tree;
  const nlohmann::ordered_json catalogJson = tree.catalog;
  const auto catalogText = catalogJson.dump();

  engine::World world;
  world.CreateEntity("Pump")->Add<vemlo::AsyncTaskManager>();
  const auto warm = world.CreateEntity("MasterData")->Add<vemlo::MasterDataSystem>();
  world.Step(1.0f / 60.0f);
  int round = 0;
  // One round: a fresh store holding the catalog and its keys, then every loader until done.
  const auto run = [&](const engine::Ref<vemlo::MasterDataSystem>& system) {
    const auto path = folder.File("store" + std::to_string(round++) + ".db");
    auto store = std::make_shared<vemlo::HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(path));
    vemlo::KeyValueLocatorUtil::Put(*store, vemlo::MasterDataSystem::STORE_CATALOG_KEY, catalogText);
    vemlo::KeyValueLocatorUtil::Put(*store, vemlo::MasterDataSystem::STORE_MASTER_K1, tree.catalog.K1);
    vemlo::KeyValueLocatorUtil::Put(*store, vemlo::MasterDataSystem::STORE_MASTER_K2, tree.catalog.K2);
    vemlo::KeyValueLocatorUtil::Put(*store, vemlo::MasterDataSystem::STORE_MASTER_K3, tree.catalog.K3);
    vemlo::KeyValueLocatorUtil::Put(*store, vemlo::MasterDataSystem::STORE_CATALOG_HASH_KEY, tree.catalog_hash);
    vemlo::MasterDataSystem::Init(store, folder.File("tmp"), served.setting, served.publicKey);
    system->LoadCatalogFromCache();
    if (!system->IsCatalogReady()) throw std::runtime_error("the catalog is not ready from the stored keys");
    std::vector<std::shared_ptr<vemlo::MasterDataTableLoader>> loaders;
    for (int n = 0; n < kNamespaces; n += kNamespaces / kLoaders) loaders.push_back(vemlo::MasterDataSystem::CreateTableLoader("N" + std::to_string(n)));
    std::vector<bool> done(loaders.size(), false);
    for (std::size_t left = loaders.size(); left > 0;) {
      world.Step(1.0f / 60.0f);
      for (std::size_t i = 0; i < loaders.size(); ++i)
        if (!done[i] && (done[i] = loaders[i]->Load())) --left;
    }
    for (const auto& loader : loaders)
      if (!loader->OK()) throw std::runtime_error("a loader ended without its rows");
    served.server.ClearJournal();
    store = nullptr;
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
  };
  // Per side: the most resident memory of the process during a round, and how much of it the
  // round added to what was resident when it began.
  std::vector<double> coldPeaks, warmPeaks, coldAdded, warmAdded;
  const auto measured = [&](std::vector<double>& peaks, std::vector<double>& added, auto&& side) {
    engine::ResidentMemory::ResetPeak();
    const auto before = engine::ResidentMemory::Bytes();
    side();
    const auto peak = engine::ResidentMemory::PeakBytes();
    peaks.push_back(static_cast<double>(peak) / (1 << 20));
    added.push_back(static_cast<double>(peak - before) / (1 << 20));
  };
  // Cold: a new system (the one component the scene holds), with nothing parsed; after its round
  // it has parsed the catalog once, and the warm side goes on with it.
  engine::Ref<vemlo::MasterDataSystem> system = warm;
  const auto result = vemlo::bench::RunInterleaved(
      state, {"1,000 table loaders, 10,000 namespaces: not parsed yet / parsed", RatioKind::Cost, 1.1},
      [&] {
        measured(coldPeaks, coldAdded, [&] {
          world.DestroyNow(system);
          vemlo::MasterDataSystem::ResetForTests();
          system = world.CreateEntity("Cold")->Add<vemlo::MasterDataSystem>();
          world.Step(1.0f / 60.0f);
          run(system);
          if (system->CatalogParses() != 1) throw std::runtime_error("the cold system parsed the catalog more than once");
        });
      },
      [&] {
        measured(warmPeaks, warmAdded, [&] {
          const auto parses = system->CatalogParses();
          run(system);
          if (system->CatalogParses() != parses) throw std::runtime_error("the warm system parsed the catalog again");
        });
      });
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  state.counters["cold_ms"] = result.ours_seconds_per_call * 1e3;
  state.counters["warm_ms"] = result.reference_seconds_per_call * 1e3;
  state.counters["cold_peak_MiB"] = median(coldPeaks);
  state.counters["warm_peak_MiB"] = median(warmPeaks);
  state.counters["cold_added_MiB"] = median(coldAdded);
  state.counters["warm_added_MiB"] = median(warmAdded);
  world.DestroyNow(system);
  vemlo::MasterDataSystem::ResetForTests();
  vemlo::AsyncTaskManager::ResetForTests();
}
BENCHMARK(BM_TableLoadersOnAnEmptyStore)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// LoadInit until the catalog is ready, against our server, with a tree of 200 namespaces.
void BM_HashAndCatalogRoad(benchmark::State& state) {
  const vemlo::bench::ScratchFolder folder("masterdata");
  ServedTree served(folder, 200);
  engine::World world;
  world.CreateEntity("Pump")->Add<vemlo::AsyncTaskManager>();
  const auto system = world.CreateEntity("MasterData")->Add<vemlo::MasterDataSystem>();
  auto store = std::make_shared<vemlo::HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db")));
  vemlo::MasterDataSystem::Init(store, folder.File("tmp"), served.setting, served.publicKey);
  world.Step(1.0f / 60.0f);
  for (auto _ : state) {
    vemlo::MasterDataSystem::ClearCache();  // the catalog is fetched every time
    const auto start = std::chrono::steady_clock::now();
    while (!(system->IsCatalogReady() && !system->IsHashPending() && !system->IsCatalogPending())) world.Step(1.0f / 60.0f);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  world.DestroyNow(system);
  vemlo::MasterDataSystem::ResetForTests();
  vemlo::AsyncTaskManager::ResetForTests();
}
BENCHMARK(BM_HashAndCatalogRoad)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
