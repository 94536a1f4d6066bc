// A bundle holder's load of a cached 64 MiB bundle (the bundle step's cache check with its CRC
// pass, the reading, deciphering and hash check, the open), from memory and from a stream, against
// the least work an open must do: the cache test's CRC pass over the file, one read of the file
// into a buffer that is not zero-filled and one decipher pass over it, and for a memory open the
// MD5 of the bundle's body, which it must check; target at least 0.8 for both opens (a stream open
// checks no hash). The memory load against the least work without the MD5 is reported too, to show
// what the check costs. Also one small asset loaded from a stream-opened bundle against from a
// memory-opened one (reported). Pooled work runs inline and frames are stepped back to back.
//
//   taskset -c 2 build/release/bench/bench_ondemand_holder

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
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
#include "engine/bundles/BundleFormat.h"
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
    crc_ = entry.m_Crc;
    hash_ = writer.Hash();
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

  // The least work of a memory open: the cache test's CRC pass, one read of the file into a buffer
  // that is not zero-filled, one decipher pass; with `hash`, the MD5 of the bundle's body too.
  void LeastWork(bool hash) {
    {
      const auto file = engine::FileStream::OpenRead(path_);
      std::vector<std::uint8_t> piece(std::size_t{1} << 20);
      std::uint32_t crc = 0xFFFFFFFFu;
      while (const auto got = file->Read(piece)) crc = SecurityHashCrc32::Update(crc, engine::ByteSpan(piece).first(got));
      if (crc != crc_) throw std::runtime_error("the CRC pass read other bytes");
    }
    const auto file = std::shared_ptr<engine::Stream>(engine::FileStream::OpenRead(path_));
    const auto size = static_cast<std::size_t>(file->Length());
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    const engine::MutableByteSpan bytes(buffer.get(), size);
    if (file->Read(bytes) != size) throw std::runtime_error("the read was short");
    EncryptStream(file, *password_, salt_).Transform(bytes, 0);
    if (hash && engine::BundleFormat::BodyHash(bytes) != hash_) throw std::runtime_error("the body is not the bundle's");
    benchmark::DoNotOptimize(buffer[size - 1]);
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
  std::uint32_t crc_ = 0;
  engine::BundleHash hash_{};
  engine::Bytes salt_;
  VolatilePassword::Ptr password_;
  std::shared_ptr<HostKeyValueLocator> store_;
  std::shared_ptr<OnDemandResourceCatalog> catalog_;
  std::unique_ptr<tools::StorageServer> server_;
  std::shared_ptr<OndemandResourceManager> manager_;
};

void BM_HolderLoadFromMemoryVsLeastWork(benchmark::State& state) {
  HolderBench bench;
  vemlo::bench::RunInterleaved(state, {"holder load from memory / CRC pass + read + decipher + MD5", vemlo::bench::RatioKind::Speed, 0.8},
                               [&] { bench.Load(false, nullptr); }, [&] { bench.LeastWork(true); });
}
void BM_HolderLoadFromMemoryVsLeastWorkWithoutHash(benchmark::State& state) {
  HolderBench bench;
  vemlo::bench::RunInterleaved(state, {"holder load from memory / CRC pass + read + decipher", vemlo::bench::RatioKind::Speed, std::nullopt},
                               [&] { bench.Load(false, nullptr); }, [&] { bench.LeastWork(false); });
}
void BM_HolderLoadFromStreamVsLeastWork(benchmark::State& state) {
  HolderBench bench;
  vemlo::bench::RunInterleaved(state, {"holder load from a stream / CRC pass + read + decipher", vemlo::bench::RatioKind::Speed, 0.8},
                               [&] { bench.Load(true, nullptr); }, [&] { bench.LeastWork(false); });
}
void BM_SmallAssetByStreamVsByMemory(benchmark::State& state) {
  HolderBench bench;
  vemlo::bench::RunInterleaved(state, {"one small asset: stream-opened bundle / memory-opened bundle", vemlo::bench::RatioKind::Speed, std::nullopt},
                               [&] { bench.Load(true, "small"); }, [&] { bench.Load(false, "small"); });
}
BENCHMARK(BM_HolderLoadFromMemoryVsLeastWork)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HolderLoadFromMemoryVsLeastWorkWithoutHash)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HolderLoadFromStreamVsLeastWork)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallAssetByStreamVsByMemory)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
