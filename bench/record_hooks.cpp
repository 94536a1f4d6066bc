// Loading a data asset that holds 1,000 hooked records against the same asset whose records have no
// hooks: the cost of finding the records through the type registry and running their after-load
// hooks. Printed for information (no target), with the cost per record.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/RatioBench.h"
#include "bench/ScratchFolder.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/assets/RecordHooks.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace {

// Sets the length of both assets, what the check load expects and the divisor of the per-record
// cost. The ratio's title spells out 1,000 as text, so a new value must be entered there as well.
constexpr int kRecords = 1000;

// Shared by all Hooked records and never reset between timed loads, so it equals the record count
// only right after the check load.
int g_hooks_run = 0;

struct Plain {
  std::string m_Guid;
  std::string m_Label;
};
// Adds no field of its own, so both assets carry the same record text and the loads differ by the
// hooks alone.
struct Hooked : Plain, engine::RecordHooks {
  void AfterLoad() override { ++g_hooks_run; }
};

template <class Record>
class Holder : public engine::DataAsset {
 public:
  void ReadFields(const engine::AssetReader& reader) override { ReadRegisteredFields(reader); }
  std::vector<Record> m_Records;
};

template <class Record>
engine::TypeDeclaration<Record> RecordFields() {
  return engine::TypeDeclaration<Record>().AsStruct().Field("m_Guid", &Record::m_Guid).Field("m_Label", &Record::m_Label);
}

// Only Hooked is registered with engine::RecordHooks as its base. The holder names must stay equal
// to the "$type" texts the benchmark passes to WriteAsset.
void Register(engine::DataAssets& assets) {
  engine::TypeRegistry::Register<Plain>("Plain", RecordFields<Plain>());
  engine::TypeRegistry::Register<Hooked, engine::RecordHooks>("Hooked", RecordFields<Hooked>());
  engine::TypeRegistry::Register<Holder<Plain>, engine::DataAsset>(
      "PlainHolder", engine::TypeDeclaration<Holder<Plain>>().Field("m_Records", &Holder<Plain>::m_Records));
  engine::TypeRegistry::Register<Holder<Hooked>, engine::DataAsset>(
      "HookedHolder", engine::TypeDeclaration<Holder<Hooked>>().Field("m_Records", &Holder<Hooked>::m_Records));
  assets.RegisterType<Holder<Plain>>("PlainHolder");
  assets.RegisterType<Holder<Hooked>>("HookedHolder");
}

// The guids run from 1000000 to 1000999, seven digits each, so every record has the same length
// and the two files differ only in their type name. The stream closes on return, before anything
// is loaded.
void WriteAsset(const std::filesystem::path& file, const char* type) {
  std::ofstream out(file, std::ios::binary);
  out << "{\"$type\": \"" << type << "\", \"m_Records\": [";
  for (int i = 0; i < kRecords; ++i)
    out << (i ? "," : "") << "{\"m_Guid\": \"" << std::to_string(1000000 + i) << "\", \"m_Label\": \"label\"}";
  out << "]}";
}

void BM_LoadWithHooksAgainstWithout(benchmark::State& state) {
  engine::TypeRegistry::ResetForTests();
  const vemlo::bench::ScratchFolder scratch("record-hooks");
  const auto& folder = scratch.Path();
  WriteAsset(folder / "hooked.json", "HookedHolder");
  WriteAsset(folder / "plain.json", "PlainHolder");
  engine::World world;
  engine::DataAssets assets(world);
  assets.SetContentRoot(folder);
  Register(assets);
  // The library may call this function more than once, and a count left from an earlier call would
  // fail the exact comparison below.
  g_hooks_run = 0;
  if (assets.Load<Holder<Hooked>>("hooked")->m_Records.size() != kRecords || g_hooks_run != kRecords) {
    std::fprintf(stderr, "the hooked asset ran %d hooks for %d records\n", g_hooks_run, kRecords);
    std::abort();
  }
  const auto result = vemlo::bench::RunInterleaved(
      state, {"load with 1,000 hooked records / without hooks", vemlo::bench::RatioKind::Cost, std::nullopt},
      [&] {
        // Both sides clear before loading, so neither starts with assets left by the previous call
        // and the clearing counts in both times.
        assets.Clear();
        benchmark::DoNotOptimize(assets.Load<Holder<Hooked>>("hooked"));
      },
      [&] {
        assets.Clear();
        benchmark::DoNotOptimize(assets.Load<Holder<Plain>>("plain"));
      });
  // Seconds per load become nanoseconds per record: 500 us with hooks against 400 us without
  // leaves 100 us, or 100 ns for each of 1,000 records. Noise can make it negative.
  const double per_record_ns =
      (result.ours_seconds_per_call - result.reference_seconds_per_call) / kRecords * 1e9;
  char note[160];
  std::snprintf(note, sizeof note, "hook cost per record: %.0f ns (the load without hooks: %.0f us)", per_record_ns,
                result.reference_seconds_per_call * 1e6);
  vemlo::bench::Note(note);
}
BENCHMARK(BM_LoadWithHooksAgainstWithout)->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
