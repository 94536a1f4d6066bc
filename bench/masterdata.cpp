// Master data: storing one 100,000-row data file (decrypt, CRC check, inflate, split, store with
// the namespace list, in one store batch) into the host's SQLite store, against batched raw SQLite
// puts of the same entries the file leaves in the store (prepared INSERT OR REPLACE in one
// transaction, the store's table shape and durability settings), interleaved in one run. Target: at
// least 0.5. Also timed alone: the hash-plus-catalog road (LoadInit until the catalog is ready)
// against our storage server on loopback, frames stepped back to back.
//
//   taskset -c 2 build/release/bench/bench_masterdata

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/RatioBench.h"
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

class ScratchFolder {
 public:
  ScratchFolder() : path_(std::filesystem::temp_directory_path() / ("vemlo-bench-md-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  [[nodiscard]] std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string RowText() {
  std::string text;
  for (int i = 0; i < kRows; ++i) {
    if (i) text += '\n';
    text += "Bench.row" + std::to_string(i) + ",value of row " + std::to_string(i) + ",with a comma";
  }
  return text;
}

// Raw SQLite with the store's table shape and durability settings.
class PlainPuts {
 public:
  explicit PlainPuts(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open the reference database");
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=NORMAL");
    Execute("CREATE TABLE entries (k BLOB NOT NULL PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    if (sqlite3_prepare_v3(db_, "INSERT OR REPLACE INTO entries (k, v) VALUES (?1, ?2)", -1, SQLITE_PREPARE_PERSISTENT, &put_, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot prepare the reference put");
  }
  ~PlainPuts() {
    sqlite3_finalize(put_);
    sqlite3_close(db_);
  }
  PlainPuts(const PlainPuts&) = delete;
  PlainPuts& operator=(const PlainPuts&) = delete;

  void Call(const std::vector<std::pair<std::string, std::string>>& entries) {
    Execute("BEGIN");
    for (const auto& [key, value] : entries) {
      sqlite3_bind_blob(put_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_blob(put_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      if (sqlite3_step(put_) != SQLITE_DONE) throw std::runtime_error("the reference put failed");
      sqlite3_reset(put_);
    }
    Execute("COMMIT");
  }

 private:
  void Execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(std::string("the reference refused ") + sql);
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
};

void BM_StoreDataFileVsRawPuts(benchmark::State& state) {
  const ScratchFolder folder;
  auto host = std::make_shared<engine::SqliteKeyValueStore>(folder.File("store.db"));
  auto store = std::make_shared<vemlo::HostKeyValueLocator>(host);
  PlainPuts plain(folder.File("plain.db"));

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
                               [&] { plain.Call(entries); });
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StoreDataFileVsRawPuts)->Apply(vemlo::bench::Interleaved);

// LoadInit until the catalog is ready, against our server, with a tree of 200 namespaces.
void BM_HashAndCatalogRoad(benchmark::State& state) {
  const ScratchFolder folder;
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
