// The preference store's atomic save with each of its file calls failing in turn: the save is
// reported failed, the values stay in memory, the file on disk is the old one whole, and neither a
// temporary file nor an open stream is left behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
      EXPECT_GE(n, 4);  // open, write, flush to disk, put in place
      break;
    }
    EXPECT_EQ(log->Count(LogLevel::Error), 1u);
    EXPECT_EQ(ReadText(file), old);
    EXPECT_EQ(reopened, 4);
  }
}

}  // namespace
}  // namespace engine
