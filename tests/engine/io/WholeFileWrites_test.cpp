// Whole-file writes: a file beside under a name of the write's own, flushed, renamed over the old
// file and its folder flushed; any failing call leaves the old file whole and nothing beside it;
// two writers at once never share a file beside, so each lands whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/io/FailingFileSystem.h"
#include "engine/io/FileSystem.h"
#include "engine/io/IoErrors.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WholeFileWrite, FlushesBeforeAndAfterTheRenameUnlessLeftToTheCaller) {
  testing::TemporaryFolder folder;
  const auto file = (folder.Path() / "f.json").string();
  const struct {
    const char* name;
    WholeFileWrite how;
    std::vector<std::string> calls;  // what each call is, without its path
    unsigned permissions;
  } cases[] = {
      {"durable", {}, {"open", "write", "flush to disk", "replace", "flush folder"}, 0644},
      {"owner-only", {.ownerOnly = true}, {"open", "write", "flush to disk", "replace", "flush folder"}, 0600},
      {"left to one flush of the file system", {.flushed = false}, {"open", "write", "replace"}, 0644},
  };
  const auto mask = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingFileSystem files;
    files.WriteWholeFile(file, AsBytes(std::string(c.name)), c.how);
    std::vector<std::string> calls;
    for (const auto& call : files.Calls()) calls.push_back(call.substr(0, call.find(" /")));
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(ReadText(file), c.name);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.permissions);
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"f.json"});
  }
  ::umask(mask);
}

TEST(WholeFileWriteFaults, EveryFailingCallLeavesTheOldFileWholeOrTheNewOneInPlace) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    ASSERT_LT(n, 20) << "the write never got through";
    testing::TemporaryFolder folder;
    const auto file = folder.Path() / "f.json";
    std::ofstream(file) << "old";
    testing::FailingFileSystem files(n);
    std::string failure;
    try {
      files.WriteWholeFile(file.string(), AsBytes(std::string("new")));
    } catch (const NotDurableError& error) {
      failure = "not durable";
      EXPECT_THAT(error.what(), ::testing::HasSubstr("is in place"));
    } catch (const IoError& error) {
      failure = "failed";
      EXPECT_THAT(error.what(), ::testing::HasSubstr(file.string()));
    }
    EXPECT_EQ(files.OpenStreams(), 0);
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"f.json"}) << "nothing left beside";
    if (!files.Failed()) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(ReadText(file), "new");
      break;
    }
    const bool folderFlush = files.FailedCall().starts_with("flush folder");
    EXPECT_EQ(failure, folderFlush ? "not durable" : "failed");
    EXPECT_EQ(ReadText(file), folderFlush ? "new" : "old");
  }
}

// The file beside never has a longer name than a folder takes, even for a file whose own name is
// that long.
TEST(WholeFileWrite, AFileOfTheLongestNameAFolderTakesIsWrittenToo) {
  testing::TemporaryFolder folder;
  const auto file = folder.Path() / std::string(255, 'n');
  FileSystem::Local().WriteWholeFile(file.string(), AsBytes(std::string("long")));
  EXPECT_EQ(ReadText(file), "long");
  EXPECT_EQ(Entries(folder.Path()).size(), 1u);
  EXPECT_EQ(fs::path(FileSystem::ScratchNameBeside(file.string())).parent_path(), folder.Path());
}

// What is beside the file already (a leftover of a run that stopped, a link planted at a name) is
// neither written through, nor used, nor removed.
TEST(WholeFileWrite, LeavesWhatIsBesideTheFileAlone) {
  testing::TemporaryFolder folder;
  const auto file = folder.Path() / "f.json";
  const auto target = folder.Path() / "elsewhere";
  std::ofstream(target) << "not to be written";
  const auto leftover = FileSystem::ScratchNameBeside(file.string());
  std::ofstream(leftover) << "a leftover";
  const auto planted = FileSystem::ScratchNameBeside(file.string());
  fs::create_symlink(target, planted);
  FileSystem::Local().WriteWholeFile(file.string(), AsBytes(std::string("new")));
  EXPECT_EQ(ReadText(file), "new");
  EXPECT_EQ(ReadText(leftover), "a leftover");
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_EQ(ReadText(target), "not to be written");
  EXPECT_EQ(Entries(folder.Path()).size(), 4u);
}

// Two writers replacing one file over and over, at once, as two runs would: every write gets
// through, and a reader meanwhile only ever finds one writer's whole text.
TEST(WholeFileWriteThreads, TwoWritersAtOnceEachLandWhole) {
  testing::TemporaryFolder folder;
  const auto file = folder.Path() / "f.json";
  const std::string texts[2] = {std::string(40000, 'a'), std::string(70000, 'b')};
  FileSystem::Local().WriteWholeFile(file.string(), AsBytes(texts[0]));
  std::atomic<int> writing{2};
  std::atomic<int> failed{0};
  std::vector<std::jthread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < 100; ++round) {
        try {
          FileSystem::Local().WriteWholeFile(file.string(), AsBytes(texts[w]));
        } catch (const IoError&) {
          ++failed;
        }
      }
      --writing;
    });
  }
  int torn = 0;
  while (writing.load() > 0) {
    const auto seen = ReadText(file);
    if (seen != texts[0] && seen != texts[1]) ++torn;
  }
  writers.clear();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"f.json"});
}

}  // namespace
}  // namespace engine
