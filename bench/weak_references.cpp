// Loading a data asset that holds 1,000 weak references (each asks the on-demand manager for its
// asset by identifier in its after-load hook) against the same asset holding 1,000 records of the
// same fields without hooks: the cost of a weak reference's hook and its request. The requests of
// each load are dropped with the manager after it, on both sides. Printed for information (no
// target), with the cost per reference.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/RatioBench.h"
#include "content/ondemand/OndemandResourceManager.h"
#include "content/assets/WeakReferenceTypes.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"

namespace {

// Sets the length of the written list, the size the check expects and the divisor of the cost per
// reference, so the three stay in step. The printed labels spell the count out by hand.
constexpr int kReferences = 1000;

// One holder shape serves both sides, so the two loads differ only in the element type of the
// list. ReadFields relies on the field declaration that Register makes for each holder.
template <class Reference>
class Holder : public engine::DataAsset {
 public:
  void ReadFields(const engine::AssetReader& reader) override { ReadRegisteredFields(reader); }
  std::vector<std::shared_ptr<Reference>> m_References;
};
using Weak = Holder<vemlo::WeakReferenceObjectAsset<>>;
using Plain = Holder<vemlo::WeakReferenceAsset<engine::Object>>;

// The names given here have to match the "$type" that WriteAsset puts in each file.
void Register(engine::DataAssets& assets) {
  vemlo::RegisterWeakReferenceTypes();
  engine::TypeRegistry::Register<Weak, engine::DataAsset>("WeakHolder",
                                                           engine::TypeDeclaration<Weak>().Field("m_References", &Weak::m_References));
  engine::TypeRegistry::Register<Plain, engine::DataAsset>("PlainHolder",
                                                            engine::TypeDeclaration<Plain>().Field("m_References", &Plain::m_References));
  assets.RegisterType<Weak>("WeakHolder");
  assets.RegisterType<Plain>("PlainHolder");
}

void WriteAsset(const std::filesystem::path& file, const char* type) {
  std::ofstream out(file, std::ios::binary);
  out << "{\"$type\": \"" << type << "\", \"m_References\": [";
  for (int i = 0; i < kReferences; ++i) {
    const auto n = std::to_string(i);
    // Pads each identifier to 32 characters, and no two are alike: 7 becomes 31 times "a" and then
    // "7", 999 becomes 29 times "a" and then "999".
    out << (i ? "," : "") << "{\"m_AssetGUID\": \"" << std::string(32 - n.size(), 'a') << n << "\", \"m_StringLabel\": \"l\"}";
  }
  out << "]}";
}

void ResetManager() {
  if (const auto manager = vemlo::OndemandResourceManager::GetInstance()) manager->Dispose();
  vemlo::OndemandResourceManager::ResetForTests();
}

void BM_LoadWithWeakReferencesAgainstWithout(benchmark::State& state) {
  engine::TypeRegistry::ResetForTests();
  const auto folder = std::filesystem::temp_directory_path() / "vemlo-bench-weak-references";
  std::filesystem::create_directories(folder);
  WriteAsset(folder / "weak.json", "WeakHolder");
  WriteAsset(folder / "plain.json", "PlainHolder");
  engine::World world;
  engine::DataAssets assets(world);
  assets.SetContentRoot(folder);
  Register(assets);
  ResetManager();
  const auto check = assets.Load<Weak>("weak");
  const auto manager = vemlo::OndemandResourceManager::GetInstance();
  // The size is compared first, so back() runs only on a full list. Without this check, hooks that
  // did nothing would still give a plausible ratio.
  if (check->m_References.size() != kReferences || !manager->IsLoadingAssetByGUID(check->m_References.back()->AssetGUID())) {
    std::fprintf(stderr, "the weak references did not ask for their assets\n");
    std::abort();
  }
  // Drops the requests made by the check above, so they are not torn down inside the first timed
  // call.
  ResetManager();
  const auto result = vemlo::bench::RunInterleaved(
      state, {"load with 1,000 weak references / 1,000 plain records", vemlo::bench::RatioKind::Cost, std::nullopt},
      [&] {
        // Both sides call Clear and ResetManager, so what these cost alike cancels in the
        // subtraction below; the extra teardown of pending requests stays in it.
        assets.Clear();
        benchmark::DoNotOptimize(assets.Load<Weak>("weak"));
        ResetManager();
      },
      [&] {
        assets.Clear();
        benchmark::DoNotOptimize(assets.Load<Plain>("plain"));
        ResetManager();
      });
  // Seconds per load become microseconds per reference: 0.003 s against 0.001 s leaves 0.002 s,
  // which over 1,000 references is 2 us each.
  const double per_reference_us = (result.ours_seconds_per_call - result.reference_seconds_per_call) / kReferences * 1e6;
  char note[200];
  std::snprintf(note, sizeof note, "hook cost per weak reference (hook, request by identifier, its teardown): %.2f us (the load without them: %.0f us)",
                per_reference_us, result.reference_seconds_per_call * 1e6);
  vemlo::bench::Note(note);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadWithWeakReferencesAgainstWithout)->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
