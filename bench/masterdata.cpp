// Master data: storing one 100,000-row data file (decrypt, CRC check, inflate, split, store with
// the namespace list, in one store batch) into the host's SQLite store, against batched raw SQLite
// puts of the same entries the file leaves in the store (prepared INSERT OR REPLACE in one
// transaction, the store's table shape and durability settings), interleaved in one run. Target: at
// least 0.5. Also timed alone: the hash-plus-catalog road (LoadInit until the catalog is ready)
// against our storage server on loopback, frames stepped back to back.
//
//   taskset -c 2 build/release/bench/bench_masterdata

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/PlainSqlitePuts.h"
#include "bench/RatioBench.h"
#include "bench/ScratchFolder.h"
#include "content/crypto/SecurityHashCrc32.h"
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
#include "engine/storage/SqliteKeyValueStore.h"
#include "foundation/scheduling/AsyncTaskManager.h"
#include "tools/masterdata-tree/MasterDataTree.h"
#include "tools/storage-server/StorageServer.h"

namespace {

using vemlo::bench::RatioKind;

constexpr int kRows = 100000;

std::string RowText() {
  std::string text;
  for (int i = 0; i < kRows; ++i) {
    if (i) text += '\n';
    text += "Bench.row" + std::to_string(i) + ",value of row " + std::to_string(i) + ",with a comma";
  }
  return text;
}

void BM_StoreDataFileVsRawPuts(benchmark::State& state) {
  const vemlo::bench::ScratchFolder folder("masterdata");
  auto host = std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db"));
  auto store = std::make_shared<vemlo::HostKeyValueLocator>(host);
  vemlo::bench::PlainSqlitePuts plain(folder.File("plain.db"), vemlo::bench::PlainSqlitePuts::Statement::InsertOrReplace);

  const auto text = RowText();
  vemlo::MasterDataRowJob job;
  job.store = store;
  job.name = "Bench-h1.enc";
  job.dataKey = vemlo::MasterDataUtil::PasswordMakeLogic("k1", "k2", "k3");
  job.maxInflated = vemlo::MasterDataSystem::DEFAULT_MAX_INFLATED_SIZE;
  const auto body = engine::RawDeflate(engine::AsBytes(text), 9);
  job.entry = {"h1", "Bench", "", vemlo::SecurityHashCrc32::Update(0xFFFFFFFFu, body)};
  engine::Bytes plainFile(16, 0x11);
  plainFile.insert(plainFile.end(), body.begin(), body.end());
  const auto file = engine::AesCbcEncrypt(job.dataKey, engine::Md5(engine::AsBytes(job.name)), plainFile);
  vemlo::MasterDataManifestFile catalog;
  catalog.Files.push_back(job.entry);
  vemlo::KeyValueLocatorUtil::PutAny(*store, vemlo::MasterDataSystem::STORE_CATALOG_KEY, catalog);

  // What the file leaves in the store: each row's entry and list item, the list's length, the
  // namespace's hash and its final hash.
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(2 * kRows + 3);
  entries.emplace_back("_NAMESAPCE__Bench", "h1");
  for (int i = 0; i < kRows; ++i) {
    const auto row = "Bench.row" + std::to_string(i);
    const auto value = "value of row " + std::to_string(i) + ",with a comma";
    entries.emplace_back("_ENTRY__" + row, value);
    const nlohmann::ordered_json item = vemlo::StringPair("row" + std::to_string(i), value);
    entries.emplace_back("_NAMESAPCE__Bench_index_" + std::to_string(i), item.dump());
  }
  const std::int32_t count = kRows;
  entries.emplace_back("_NAMESAPCE__Bench_length", std::string(reinterpret_cast<const char*>(&count), sizeof count));
  entries.emplace_back("_HASH__Bench", "h1");

  vemlo::bench::RunInterleaved(state, {"storing a 100,000-row data file / raw SQLite puts of its entries", RatioKind::Speed, 0.5},
                               [&] {
                                 if (!vemlo::MasterDataRows::StoreFile(job, file)) throw std::runtime_error("the final hash was not written");
                               },
                               [&] { plain.PutAll(entries); });
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StoreDataFileVsRawPuts)->Apply(vemlo::bench::Interleaved);

// LoadInit until the catalog is ready, against our server, with a tree of 200 namespaces.
void BM_HashAndCatalogRoad(benchmark::State& state) {
  const vemlo::bench::ScratchFolder folder("masterdata");
  std::filesystem::create_directories(folder.File("rows"));
  for (int n = 0; n < 200; ++n) std::ofstream(folder.File("rows/N" + std::to_string(n) + ".txt")) << "N" << n << ".k,v";
  vemlo::tools::MasterDataTreeOptions options;
  options.source = folder.File("rows");
  options.out = folder.File("www");
  options.repo = "repo";
  options.branch = "main";
  options.key_file = folder.File("keys/key.pem");
  const auto tree = vemlo::tools::MasterDataTree::Build(options);
  vemlo::tools::StorageServer::Options serverOptions;
  serverOptions.root = folder.File("www");
  vemlo::tools::StorageServer server(serverOptions);
  std::filesystem::create_directories(folder.File("tmp"));

  engine::World world;
  world.CreateEntity("Pump")->Add<vemlo::AsyncTaskManager>();
  const auto system = world.CreateEntity("MasterData")->Add<vemlo::MasterDataSystem>();
  auto store = std::make_shared<vemlo::HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db")));
  auto setting = std::make_shared<vemlo::MasterDataServerSetting>();
  setting->ServerUrl = server.Url("");
  setting->RepositoryPath = "repo";
  setting->DefaultBranch = "main";
  std::ifstream keyFile(options.key_file);
  const std::string keyPem(std::istreambuf_iterator<char>(keyFile), {});
  vemlo::MasterDataSystem::Init(store, folder.File("tmp"), setting, engine::RsaPrivateKey::FromPrivatePem(keyPem).PublicParameters());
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
