// Loading 100 saved debug values through their save marks from the host's SQLite store, against
// 100 direct reads of the same keys with KeyValueLocatorUtil (each with its default, as a value
// that may not be saved is read). Target: the marks take at most 1.5 times as long.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/RatioBench.h"
#include "bench/ScratchFolder.h"
#include "content/store/HostKeyValueLocator.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "debug/menu/DebugMenuSaveAttribute.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace {

constexpr double kTarget = 1.5;
constexpr int kValues = 100;

using vemlo::DebugMenuSaveAttribute;
using vemlo::KeyValueLocatorUtil;

// A quarter of each stored kind.
engine::BoxedValue DefaultOf(int i) {
  switch (i % 4) {
    case 0: return i % 3 == 0;
    case 1: return i;
    case 2: return static_cast<float>(i) * 0.5f;
    default: return "value " + std::to_string(i);
  }
}

void DirectRead(vemlo::IKeyValueLocator& store, const std::string& key, int i) {
  switch (i % 4) {
    case 0: benchmark::DoNotOptimize(KeyValueLocatorUtil::GetBool(store, key, false)); break;
    case 1: benchmark::DoNotOptimize(KeyValueLocatorUtil::GetInt(store, key, 0)); break;
    case 2: benchmark::DoNotOptimize(KeyValueLocatorUtil::GetFloat(store, key, 0)); break;
    default: benchmark::DoNotOptimize(KeyValueLocatorUtil::GetString(store, key, "")); break;
  }
}

void BM_SavedValuesAgainstDirectReads(benchmark::State& state) {
  const vemlo::bench::ScratchFolder folder("debug");
  {
    auto sqlite = std::make_shared<engine::SqliteKeyValueStore>(folder.File("debug_values.db"));
    const auto store = std::make_shared<vemlo::HostKeyValueLocator>(sqlite);
    DebugMenuSaveAttribute::SetDebugSettingLocator(store);
    std::vector<DebugMenuSaveAttribute> marks;
    std::vector<std::string> keys;
    for (int i = 0; i < kValues; ++i) {
      keys.push_back("debug_value_" + std::to_string(i));
      marks.emplace_back(keys.back(), DefaultOf(i));
      marks.back().SetDefault(DefaultOf(i + 1));  // something saved under every key
    }
    vemlo::bench::RunInterleaved(
        state, {"100 saved values through their marks / 100 direct reads", vemlo::bench::RatioKind::Cost, kTarget},
          [&] {
            for (auto& mark : marks)
              if (!mark.LoadSavedValue()) std::abort();
          },
          [&] {
            for (int i = 0; i < kValues; ++i) DirectRead(*store, keys[static_cast<std::size_t>(i)], i);
          });
    DebugMenuSaveAttribute::ResetForTests();
    sqlite->Close();
  }
}
BENCHMARK(BM_SavedValuesAgainstDirectReads)->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
