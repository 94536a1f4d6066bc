// A bundle holder's load of a cached 64 MiB bundle (the bundle step's cache check with its CRC
// pass, the deciphering, the open), from memory and from a stream, against reading and
// deciphering the same file in 16 KiB pieces; target at least 0.8. Also one small asset loaded
// from a stream-opened bundle against from a memory-opened one (reported). Pooled work runs inline
// and frames are stepped back to back.
//
//   taskset -c 2 build/release/bench/bench_ondemand_holder

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "bench/RatioBench.h"
#include "bench/ScratchFolder.h"
#include "content/crypto/EncryptStream.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "content/ondemand/OndemandResourceManager.h"
#include "content/store/HostKeyValueLocator.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "engine/World.h"
#include "engine/io/HostFolders.h"
#include "engine/bundles/AssetBundleWriter.h"
#include "engine/bundles/AssetBundles.h"
#include "engine/io/FileStream.h"
#include "engine/io/MemoryStream.h"
#include "engine/storage/MemoryKeyValueStore.h"
#include "engine/threading/Executor.h"
#include "foundation/dispatch/MainthreadCaller.h"
#include "foundation/scheduling/AsyncTaskManager.h"
#include "tools/storage-server/StorageServer.h"

namespace {

using namespace vemlo;
constexpr std::size_t kBundleBytes = std::size_t{64} << 20;

// One world with the pump, the dispatcher and a manager whose catalog names one cached bundle.
class HolderBench {
 public:
  HolderBench() : executor_(std::make_shared<engine::InlineExecutor>()) {
    std::filesystem::create_directories(folder_ / "ab");
    world_.CreateEntity("Pump")->Add<AsyncTaskManager>();
    world_.CreateEntity("Dispatcher")->Add<MainthreadCaller>();
    password_ = std::make_shared<const VolatilePassword>(engine::ToBytes("bench key"));

    engine::AssetBundleWriter writer("big");
    engine::Bytes payload(kBundleBytes);
    std::mt19937 random(7);
    for (auto& b : payload) b = static_cast<std::uint8_t>(random());
    writer.AddRawBytes("payload", "00000000000000000000000000000001", std::move(payload));
    writer.AddRawBytes("small", "00000000000000000000000000000002", engine::Bytes(64, 1));
    auto file = writer.Write();
    OnDemandResourceEntry entry;
    entry.m_Name = "big";
    entry.m_AssetNames = {"payload", "small"};
    entry.m_Hash = engine::BundleFormat::HashText(writer.Hash());
    EncryptStream(std::make_shared<engine::MemoryStream>(), *password_, entry.GetEntrySalt()).Transform(file, 0);
    entry.m_Crc = SecurityHashCrc32::Update(0xFFFFFFFFu, file);
    path_ = (folder_ / "ab" / "big.bin").string();
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    salt_ = entry.GetEntrySalt();

    OnDemandResourceCatalogData data;
    data.m_AssetBundleList = {entry};
    data.m_AssetList = {AssetEntry("payload", "", "big", "00000000000000000000000000000001"),
                        AssetEntry("small", "", "big", "00000000000000000000000000000002")};
    store_ = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::MemoryKeyValueStore>());
    catalog_ = OnDemandResourceCatalog::CreateFromCatalogData(data, store_);
    KeyValueLocatorUtil::Put(*store_, "cached_ab_hash_big", std::string_view(entry.m_Hash));
    KeyValueLocatorUtil::Put(*store_, "catalog_hash_str", "h");
    std::filesystem::create_directories(folder_ / "packaged");
    engine::HostFolders::SetPackagedFolder((folder_ / "packaged").string());
    { std::ofstream(folder_ / "packaged" / "OnDemandResourceKey_key.bytes") << "bench key"; }
    std::filesystem::create_directories(folder_ / "server" / "Android");
    { std::ofstream(folder_ / "server" / "Android" / "hash_1.0.0.txt") << "h"; }
    tools::StorageServer::Options options;
    options.root = (folder_ / "server").string();
    server_ = std::make_unique<tools::StorageServer>(options);
    manager_ = OndemandResourceManager::CreateInstance();
    manager_->SetSavePath(folder_.string());
    // The hash file names the stored index: the catalog is ready without a catalog download.
    manager_->Initialize(server_->Url("/"), false, store_);
    Frames([&] { return manager_->IsReady() && manager_->Password() != nullptr; }, true);
    if (!manager_->IsReady()) throw std::runtime_error("the manager did not get ready");
  }
  ~HolderBench() {
    manager_->Dispose();
  }

  // Loads the bundle through a fresh holder, optionally one asset from it, then lets it unload.
  void Load(bool stream, const char* asset) {
    const auto holder = manager_->GetAndCreateAssetBundleHolder("big", manager_->Password(), stream, false);
    holder->Retain();
    Frames([&] { return holder->IsDone(); });
    if (!holder->IsSucess()) throw std::runtime_error("the bundle did not load");
    if (asset) {
      const auto request = holder->Bundle()->RequestAsset(asset);
      Frames([&] { return request->IsDone(); });
      benchmark::DoNotOptimize(request->Asset());
    }
    holder->Release();
    Frames([&] { return manager_->HolderCount() == 0; });
  }

  // What the holder's load does at least: read the file and decipher it, 16 KiB at a time.
  void ReadAndDecipher() {
    EncryptStream stream(std::shared_ptr<engine::Stream>(engine::FileStream::OpenRead(path_)), *password_, salt_);
    engine::Bytes chunk(16384);
    std::uint64_t sum = 0;
    while (const auto got = stream.Read(chunk)) sum += chunk[got - 1];
    benchmark::DoNotOptimize(sum);
  }

 private:
  template <class Done>
  void Frames(Done done, bool paced = false) {
    for (int i = 0; i < 100000 && !done(); ++i) {
      world_.Step(1.0f / 60.0f);
      if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  engine::ScopedExecutor executor_;
  engine::World world_;
  vemlo::bench::ScratchFolder scratch_{"holder"};  // removed after everything below is gone
  const std::filesystem::path& folder_ = scratch_.Path();
  std::string path_;
  engine::Bytes salt_;
  VolatilePassword::Ptr password_;
  std::shared_ptr<HostKeyValueLocator> store_;
  std::shared_ptr<OnDemandResourceCatalog> catalog_;
  std::unique_ptr<tools::StorageServer> server_;
  std::shared_ptr<OndemandResourceManager> manager_;
};

void BM_HolderLoadFromMemoryVsReadAndDecipher(benchmark::State& state) {
  HolderBench bench;
  vemlo::bench::RunInterleaved(state, {"holder load from memory / read + decipher in 16 KiB pieces", vemlo::bench::RatioKind::Speed, 0.8},
                               [&] { bench.Load(false, nullptr); }, [&] { bench.ReadAndDecipher(); });
}
void BM_HolderLoadFromStreamVsReadAndDecipher(benchmark::State& state) {
  HolderBench bench;
  vemlo::bench::RunInterleaved(state, {"holder load from a stream / read + decipher in 16 KiB pieces", vemlo::bench::RatioKind::Speed, 0.8},
                               [&] { bench.Load(true, nullptr); }, [&] { bench.ReadAndDecipher(); });
}
void BM_SmallAssetByStreamVsByMemory(benchmark::State& state) {
  HolderBench bench;
  vemlo::bench::RunInterleaved(state, {"one small asset: stream-opened bundle / memory-opened bundle", vemlo::bench::RatioKind::Speed, std::nullopt},
                               [&] { bench.Load(true, "small"); }, [&] { bench.Load(false, "small"); });
}
BENCHMARK(BM_HolderLoadFromMemoryVsReadAndDecipher)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HolderLoadFromStreamVsReadAndDecipher)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallAssetByStreamVsByMemory)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
