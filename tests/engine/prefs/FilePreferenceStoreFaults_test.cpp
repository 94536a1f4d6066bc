// The preference store's atomic save with each of its file calls failing in turn, from a good
// file and from damaged ones: the save is reported failed, the values stay in memory, the file on
// disk is the old one whole (a damaged one where it was), and neither a temporary file, a copy
// set aside, nor an open stream is left behind. Only the folder's flush fails after the new file
// is in place: that save is reported failed too, and the new file stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/Log.h"
#include "engine/io/FailingFileSystem.h"
#include "engine/prefs/FilePreferenceStore.h"

namespace engine {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FilePreferenceStoreFaults, EveryFailingCallOfASaveKeepsTheOldFileWhole) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    ASSERT_LT(n, 50) << "the save never got through";
    testing::TemporaryFolder folder;
    FilePreferenceStore(folder.Path()).WriteInt("USER_STAGE_NUM", 4);
    const auto file = folder.Path() / FilePreferenceStore::kFileName;
    const auto old = ReadText(file);

    auto log = Log::Capture();
    testing::FailingFileSystem files(n);
    {
      FilePreferenceStore store(folder.Path(), files);
      store.WriteInt("USER_STAGE_NUM", 5);
      EXPECT_EQ(store.ReadInt("USER_STAGE_NUM"), 5);  // kept in memory either way
      EXPECT_EQ(store.LastSaveSucceeded(), !files.Failed());
    }
    EXPECT_EQ(files.OpenStreams(), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"preferences.json"});
    const auto reopened = FilePreferenceStore(folder.Path()).ReadInt("USER_STAGE_NUM");
    Log::Reset();
    if (!files.Failed()) {
      EXPECT_EQ(reopened, 5);
      EXPECT_GE(n, 6);  // open, write, flush to disk, put in place, flush the folder
      break;
    }
    EXPECT_EQ(log->Count(LogLevel::Error), 1u);
    const bool inPlace = files.FailedCall().starts_with("flush folder");
    EXPECT_EQ(ReadText(file) == old, !inPlace);
    EXPECT_EQ(reopened, inPlace ? 5 : 4);
  }
}

std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FilePreferenceStoreFaults, EveryFailingCallOfASaveFromADamagedFileLeavesAPreferenceFile) {
  const std::string damaged = "{\"ints\": {\"a\": 1, \"b\": \"x\"}}";
  const struct {
    const char* name;
    bool folder;  // a folder in the file's place, which a save must move aside
  } cases[] = {{"a damaged file", false}, {"a folder", true}};
  for (const auto& c : cases) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(n) + " fails");
      ASSERT_LT(n, 50) << "the save never got through";
      testing::TemporaryFolder folder;
      const auto file = folder.Path() / FilePreferenceStore::kFileName;
      if (c.folder) {
        std::filesystem::create_directories(file / "inside");
      } else {
        std::ofstream(file, std::ios::binary) << damaged;
      }

      auto log = Log::Capture();
      testing::FailingFileSystem files(n);
      {
        FilePreferenceStore store(folder.Path(), files);
        store.WriteInt("c", 3);
        EXPECT_EQ(store.LastSaveSucceeded(), !files.Failed());
      }
      EXPECT_EQ(files.OpenStreams(), 0);
      const auto reopened = FilePreferenceStore(folder.Path());
      Log::Reset();
      if (!files.Failed() || files.FailedCall().starts_with("flush folder")) {
        EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"preferences.json", "preferences.json.damaged"}));
        EXPECT_EQ(reopened.ReadInt("c"), 3);
        EXPECT_EQ(reopened.ReadInt("a"), c.folder ? std::nullopt : std::optional<int>(1));
        if (c.folder) {
          EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "preferences.json.damaged" / "inside"));
        } else {
          EXPECT_EQ(ReadText(folder.Path() / "preferences.json.damaged"), damaged);
        }
        if (!files.Failed()) break;
        continue;
      }
      // As before the save: the damaged file in its place, nothing beside it.
      EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"preferences.json"});
      if (c.folder) {
        EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
      } else {
        EXPECT_EQ(ReadText(file), damaged);
      }
      EXPECT_FALSE(reopened.Contains("c"));
    }
  }
}

}  // namespace
}  // namespace engine
