// A file held for one writer: owner-only, never through a link, locked against every other holder
// for as long as it is open, and removed or moved only while its name still names it; its move
// keeps the permissions of the file it replaces.

#include "engine/io/HeldFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/ByteTestSupport.h"
#include "engine/io/FileSizeLimit.h"
#include "engine/io/FileSystem.h"
#include "engine/io/IoErrors.h"

namespace engine {
namespace {

class HeldFileTest : public ::testing::Test {
 protected:
  // Names resolve inside the fixture's own folder. GoogleTest builds a new fixture for each test,
  // so several tests can use "partial" without meeting each other's file.
  std::string Below(const std::string& name) const { return folder.File(name); }
  // lstat reports a link itself rather than what it points to, so a link could not pass here with
  // its target's mode. The mask drops the file type and keeps the permission and special bits.
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  static std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A null result means that another holder has the file, while a path that cannot be held throws
  // IoError. Tests therefore check for null before they use the result.
  std::unique_ptr<HeldFile> Hold(const std::string& name) const { return FileSystem::Local().OpenHeld(Below(name)); }

  testing::TemporaryFolder folder;
};

TEST_F(HeldFileTest, IsOwnerOnlyKeepsWhatItHoldsAndNeverFollowsALink) {
  {
    // The inner scope ends this hold before the name is opened again; otherwise the second Hold
    // would return null.
    auto file = Hold("partial");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->WasCreated());
    EXPECT_EQ(ModeOf(Below("partial")), 0600u);
    file->Write(AsBytes("hello world"));
    // The cut turns "hello world" into "hello". Seeking to the length then puts the next write at
    // offset 5, so the "!" makes six bytes.
    file->SetLength(5);
    file->Seek(0, SeekFrom::Length);
    file->Write(AsBytes("!"));
  }
  auto again = Hold("partial");
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->WasCreated());
  EXPECT_EQ(again->Length(), 6);
  EXPECT_EQ(ToText(again->ReadToEnd()), "hello!");

  std::ofstream(Below("target")) << "not yours";
  std::filesystem::create_symlink(Below("target"), Below("planted"));
  std::filesystem::create_symlink(Below("nowhere"), Below("dangling"));
  std::filesystem::create_directory(Below("folder"));
  // In order: a link to a real file, a link to nothing, a folder, and a name whose parent folder
  // does not exist.
  for (const char* name : {"planted", "dangling", "folder", "missing/partial"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW((void)Hold(name), IoError);
  }
  // Throwing is not enough. An open that followed the links could already have emptied the target
  // or created "nowhere" before it failed.
  EXPECT_EQ(Text(Below("target")), "not yours");
  EXPECT_FALSE(std::filesystem::exists(Below("nowhere")));
}

TEST_F(HeldFileTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  auto first = Hold("partial");
  ASSERT_NE(first, nullptr);
  // Both holders are in one process, so the lock must conflict between two opens there. POSIX
  // fcntl record locks, which belong to the process, would let the second one in.
  EXPECT_EQ(Hold("partial"), nullptr);
  first->Dispose();
  // Disposing gives up the lock but leaves the file, so the next holder finds it and WasCreated is
  // false.
  auto second = Hold("partial");
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->WasCreated());
}

TEST_F(HeldFileTest, TheLockIsTheFilesNotTheNames) {
  auto first = Hold("partial");
  ASSERT_NE(first, nullptr);
  first->Write(AsBytes("first"));
  // Someone else renames the name away: the name is free, the first still holds its file.
  std::filesystem::rename(Below("partial"), Below("elsewhere"));
  EXPECT_FALSE(first->IsAtPath());
  auto second = Hold("partial");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->WasCreated());
  second->Write(AsBytes("second"));
  // The first neither removes nor moves what is now the second's.
  first->RemoveFromPath();
  EXPECT_EQ(Text(Below("partial")), "second");
  // The move works by name, so going ahead here would carry off the second holder's file. It must
  // throw before anything appears at the destination.
  EXPECT_THROW(first->MoveOver(Below("destination")), IoError);
  EXPECT_FALSE(std::filesystem::exists(Below("destination")));
  EXPECT_EQ(Text(Below("elsewhere")), "first");
  second->RemoveFromPath();
  EXPECT_FALSE(std::filesystem::exists(Below("partial")));
}

TEST_F(HeldFileTest, AMoveKeepsTheReplacedFilesPermissionsOrTakesTheDefault) {
  // With this mask a new destination gets 0644 & ~027 = 0640. The replaced 0664 file must keep
  // 0664, which shows that the mask is not applied to copied permissions.
  const mode_t mask = ::umask(027);
  // The umask belongs to the whole process, and a failed ASSERT returns early, so a destructor
  // puts it back.
  struct RestoreMask {
    mode_t mask;
    ~RestoreMask() { ::umask(mask); }
  } restore{mask};
  const struct {
    const char* name;
    const char* existing;  // null: no destination yet
    mode_t existing_mode;
    mode_t expected;
  } cases[] = {
      {"a new destination: 0644 less the umask", nullptr, 0, 0640},
      {"over a shared file", "old", 0664, 0664},
      {"over an owner-only file", "old", 0600, 0600},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string destination = Below("dest" + std::to_string(++n));
    if (c.existing) {
      // Under the 027 mask this file starts without write permission for the group, so the mode of
      // the case has to be set explicitly afterwards.
      std::ofstream(destination) << c.existing;
      ::chmod(destination.c_str(), c.existing_mode);
    }
    auto file = Hold("partial" + std::to_string(n));
    ASSERT_NE(file, nullptr);
    file->Write(AsBytes("new"));
    file->MoveOver(destination);
    EXPECT_EQ(file->Path(), destination);
    EXPECT_EQ(Text(destination), "new");
    EXPECT_EQ(ModeOf(destination), c.expected);
    EXPECT_FALSE(std::filesystem::exists(Below("partial" + std::to_string(n))));
  }
  // A failed move leaves the destination as it was, and the held file private.
  std::filesystem::create_directory(Below("a-folder"));
  auto file = Hold("kept");
  ASSERT_NE(file, nullptr);
  // A plain file cannot be renamed over a folder, so the move fails at its destination. The mode
  // check below shows that the source was not left with wider permissions.
  EXPECT_THROW(file->MoveOver(Below("a-folder")), IoError);
  EXPECT_TRUE(std::filesystem::is_directory(Below("a-folder")));
  EXPECT_EQ(ModeOf(Below("kept")), 0600u);
}

TEST_F(HeldFileTest, AMoveAcrossFileSystemsCopiesBesideThenRenames) {
  struct stat here {}, there {};
  // A rename works only within one file system, so differing device numbers are what force the
  // copying path. With equal numbers the test would prove nothing.
  if (::stat("/dev/shm", &there) != 0 || ::stat(folder.Path().c_str(), &here) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm to move across";
  const std::string source = "/dev/shm/vemlo-held-" + std::to_string(::getpid());
  auto file = FileSystem::Local().OpenHeld(source);
  ASSERT_NE(file, nullptr);
  file->Write(AsBytes("from another file system"));
  std::filesystem::create_directory(Below("dest"));
  file->MoveOver(Below("dest/file.bin"));
  EXPECT_EQ(Text(Below("dest/file.bin")), "from another file system");
  // umask can be read only by setting it, so it is set to a passing value and put straight back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(ModeOf(Below("dest/file.bin")), 0644u & ~mask);
  EXPECT_FALSE(std::filesystem::exists(source));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Below("dest"))) ++entries;
  // A single entry shows that the copy made beside the destination became the file and was not
  // left over.
  EXPECT_EQ(entries, 1);
}

TEST_F(HeldFileTest, AFullDiskIsAWriteErrorNamingTheFile) {
  // The limit plays the full disk: a block of 8192 bytes cannot fit in 4096.
  const testing::FileSizeLimit limit(4096);
  ASSERT_TRUE(limit.Set());
  auto file = Hold("big");
  ASSERT_NE(file, nullptr);
  const Bytes block(8192, 7);
  try {
    file->Write(block);
    ADD_FAILURE() << "a write past the limit succeeded";
  } catch (const IoError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr(Below("big")));
  }
}

}  // namespace
}  // namespace engine
