// Two preference stores over one folder saving at once (two runs of the game on one data folder):
// each save writes beside under a name of its own, so neither empties, moves or renames the
// other's, and the file is always one store's whole save.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/Log.h"
#include "engine/prefs/FilePreferenceStore.h"

namespace engine {
namespace {

TEST(FilePreferenceStoreThreads, TwoStoresSavingAtOnceEachLandWhole) {
  testing::TemporaryFolder folder;
  const auto log = Log::Capture();
  constexpr int kSaves = 150;
  std::atomic<int> failed{0};
  {
    std::vector<std::jthread> runs;
    for (const std::string key : {"first", "second"}) {
      runs.emplace_back([&, key] {
        FilePreferenceStore store(folder.Path());
        for (int n = 1; n <= kSaves; ++n) {
          store.WriteInt(key, n);
          if (!store.LastSaveSucceeded()) ++failed;
        }
      });
    }
  }
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(log->Count(LogLevel::Error), 0u);
  EXPECT_EQ(log->Count(LogLevel::Warning), 0u) << "a torn file would read as damaged";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"preferences.json"});
  // The last save of one of the two, whole.
  const FilePreferenceStore after(folder.Path());
  EXPECT_TRUE(after.ReadInt("first") == kSaves || after.ReadInt("second") == kSaves);
  Log::Reset();
}

}  // namespace
}  // namespace engine
