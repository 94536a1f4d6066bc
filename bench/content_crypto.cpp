// Throughput of the on-demand cipher stream against plain AES-128 block encryption of the same
// buffer by the crypto library, and of CRC-32/MPEG-2 against zlib's CRC-32. Each pair runs in the
// same program, and the closing lines print their ratios. Buffers have the sizes the readers use
// (16 KiB pieces of bundles, 256 KiB pieces of catalogs) and 1 MiB.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "content/crypto/EncryptStream.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "engine/crypto/Aes.h"
#include "engine/io/MemoryStream.h"

namespace {

engine::Bytes Buffer(const benchmark::State& state) {
  engine::Bytes data(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return data;
}

void BM_EncryptStreamRead(benchmark::State& state) {
  auto base = std::make_shared<engine::MemoryStream>(Buffer(state));
  vemlo::EncryptStream stream(base, "benchmark password", engine::AsBytes("salt"));
  engine::Bytes out(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    stream.SetPosition(0);
    benchmark::DoNotOptimize(stream.Read(out));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_EncryptStreamRead)->Arg(16384)->Arg(262144)->Arg(1 << 20);

// The keystream work alone, without the base stream's copy.
void BM_EncryptStreamTransform(benchmark::State& state) {
  vemlo::EncryptStream stream(std::make_shared<engine::MemoryStream>(), "benchmark password", engine::AsBytes("salt"));
  auto data = Buffer(state);
  for (auto _ : state) {
    stream.Transform(data, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_EncryptStreamTransform)->Arg(16384)->Arg(262144)->Arg(1 << 20);

void BM_RawAes128Blocks(benchmark::State& state) {
  const auto in = Buffer(state);
  engine::Bytes out(static_cast<std::size_t>(state.range(0)));
  const engine::Bytes key(16, 0x42);
  engine::AesBlockCipher aes(key);
  for (auto _ : state) {
    aes.TransformBlocks(in, out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_RawAes128Blocks)->Arg(16384)->Arg(262144)->Arg(1 << 20);

void BM_Crc32Mpeg2(benchmark::State& state) {
  const auto data = Buffer(state);
  for (auto _ : state) benchmark::DoNotOptimize(vemlo::SecurityHashCrc32::Update(0xFFFFFFFFu, data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_Crc32Mpeg2)->Arg(16384)->Arg(262144)->Arg(1 << 20);

void BM_ZlibCrc32(benchmark::State& state) {
  const auto data = Buffer(state);
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_ZlibCrc32)->Arg(16384)->Arg(262144)->Arg(1 << 20);

// Keeps each run's bytes per second so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // A plain run, or the median of repetitions.
      if (!run.aggregate_name.empty() && run.aggregate_name != "median") continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.run_name.function_name + "/" + run.run_name.args] = it->second.value;
    }
  }
  void PrintRatio(const char* what, const std::string& ours, const std::string& reference, double target) const {
    for (const char* size : {"16384", "262144", "1048576"}) {
      const auto a = rates_.find(ours + "/" + size);
      const auto b = rates_.find(reference + "/" + size);
      if (a == rates_.end() || b == rates_.end() || b->second <= 0) continue;
      const double ratio = a->second / b->second;
      std::printf("%s, %s bytes: %.2f (target >= %.2f) %s\n", what, size, ratio, target, ratio >= target ? "met" : "MISSED");
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("cipher stream / raw AES-128 blocks", "BM_EncryptStreamRead", "BM_RawAes128Blocks", 0.5);
  reporter.PrintRatio("CRC-32/MPEG-2 / zlib crc32", "BM_Crc32Mpeg2", "BM_ZlibCrc32", 0.5);
  benchmark::Shutdown();
  return 0;
}
