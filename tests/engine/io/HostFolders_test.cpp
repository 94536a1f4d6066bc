#include "engine/io/HostFolders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/Errors.h"
#include "engine/io/IoErrors.h"
#include "engine/web/LoopbackServer.h"
#include "engine/web/WebRequest.h"

namespace engine {
namespace {

class HostFoldersTest : public ::testing::Test {
 protected:
  ~HostFoldersTest() override { HostFolders::ResetForTests(); }
};

TEST_F(HostFoldersTest, SettingsHoldUntilReset) {
  EXPECT_EQ(HostFolders::PackagedFolder(), "packaged");
  EXPECT_EQ(HostFolders::ApplicationVersion(), "1.0.0");
  EXPECT_FALSE(HostFolders::TemporaryCacheFolder().empty());
  HostFolders::SetPackagedFolder("http://127.0.0.1:8080/packaged");
  HostFolders::SetApplicationVersion("1.0.3");
  HostFolders::SetTemporaryCacheFolder("/tmp/cache");
  EXPECT_EQ(HostFolders::PackagedFolder(), "http://127.0.0.1:8080/packaged");
  EXPECT_EQ(HostFolders::ApplicationVersion(), "1.0.3");
  EXPECT_EQ(HostFolders::TemporaryCacheFolder(), "/tmp/cache");
  HostFolders::ResetForTests();
  EXPECT_EQ(HostFolders::PackagedFolder(), "packaged");
  // The default cache folder is this user's own, not one name that every user shares.
  EXPECT_THAT(HostFolders::TemporaryCacheFolder(), ::testing::EndsWith("vemlo-cache-" + std::to_string(::geteuid())));
}

TEST(SafeJoinTest, JoinsNamesThatStayInsideTheFolder) {
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/data/packaged", "build_info.bytes", "/data/packaged/build_info.bytes"},
      {"/data/packaged/", "AssetBundle/a.enc", "/data/packaged/AssetBundle/a.enc"},
      {"http://host/p", "AssetBundle/x.enc", "http://host/p/AssetBundle/x.enc"},
      {"", "a", "a"},
      {"/d", "./a..b/c", "/d/./a..b/c"},  // dots inside a name are not a parent step
  };
  for (const auto& c : cases) EXPECT_EQ(SafeJoin(c.folder, c.name), c.joined) << c.name;
  EXPECT_TRUE(IsUrl("http://host/p"));
  EXPECT_FALSE(IsUrl("/data/packaged"));
}

TEST(SafeJoinTest, RefusesNamesThatLeaveTheFolder) {
  const char* refused[] = {"", "/etc/passwd", "..", "../x", "a/../../x", "a/..", "a\\..\\x",
                           "C:x", "file://x", "a\nb", "a\tb", "a\x7f"};
  for (const char* name : refused) EXPECT_THROW((void)SafeJoin("/data", name), ArgumentError) << name;
  EXPECT_THROW((void)SafeJoin("/data", std::string("a\0b", 3)), ArgumentError);
}

// Names that a path keeps inside its folder but a URL does not: "?" and "#" end the path (the dots
// before them become a parent step), and a server that decodes before it resolves dot segments
// reads "%2e" as a dot. Fetched naively joined, each lands outside the folder on a real server;
// SafeJoin refuses them for URL folders only.
TEST(SafeJoinTest, RefusesNamesThatAUrlWouldCarryOutOfItsFolder) {
  testing::LoopbackServer server;
  std::mutex seen_mutex;
  std::vector<std::string> seen;
  server.Http().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(seen_mutex);
    seen.push_back(request.path);  // as the server decoded it
    response.set_content("x", "text/plain");
  });
  const std::string folder = server.Url("/root/packaged");
  const auto fetched_path = [&](const std::string& url) {
    auto request = WebRequest::Get(url);
    request->Send();
    EXPECT_TRUE(testing::PollUntilDone(*request));
    std::lock_guard lock(seen_mutex);
    return seen.empty() ? std::string() : seen.back();
  };
  for (const char* name : {"..?x", "..#x", ".%2e/secret", "%2e%2e/secret", "a/%2E%2E/%2e%2e/secret"}) {
    SCOPED_TRACE(name);
    const std::string naive = fetched_path(folder + "/" + name);
    // Where a server that maps the decoded path onto its files would look.
    const std::string resolved = std::filesystem::path(naive).lexically_normal().string();
    EXPECT_FALSE(resolved.starts_with("/root/packaged/")) << "the naive join stayed inside: " << naive;
    EXPECT_THROW((void)SafeJoin(folder, name), ArgumentError);
    EXPECT_NO_THROW((void)SafeJoin("/data/packaged", name));  // a path keeps them as plain characters
  }
  EXPECT_EQ(fetched_path(SafeJoin(folder, "AssetBundle/a..b.enc")), "/root/packaged/AssetBundle/a..b.enc");
  EXPECT_THROW((void)SafeJoin(folder, "a%2fb"), ArgumentError);
}

// A fresh folder below the test's own, and what lstat says of it.
class PrivateFolderTest : public ::testing::Test {
 protected:
  std::string Below(const std::string& name) const { return folder.File(name); }
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
  }
  testing::TemporaryFolder folder;
};

TEST_F(PrivateFolderTest, AMissingFolderIsMadeOwnerOnlyWithItsParents) {
  const std::string path = Below("a/b/cache");
  EXPECT_EQ(EnsurePrivateFolder(path), path);
  EXPECT_EQ(ModeOf(path) & 0777, 0700u);
  EXPECT_EQ(EnsurePrivateFolder(path), path);  // and accepted the next time
  ::chmod(path.c_str(), 0750);                 // readable by the group: still nobody else writes
  EXPECT_NO_THROW(EnsurePrivateFolder(path));
}

TEST_F(PrivateFolderTest, LinksFilesForeignAndSharedFoldersAreRefused) {
  std::filesystem::create_directory(Below("real"));
  ::chmod(Below("real").c_str(), 0700);
  std::filesystem::create_directory_symlink(Below("real"), Below("link"));
  std::ofstream(Below("file")) << "x";
  std::filesystem::create_directory(Below("shared"));
  ::chmod(Below("shared").c_str(), 0777);
  // A folder of another user: made so as root, else one that root owns.
  std::string foreign = "/";
  if (::geteuid() == 0) {
    foreign = Below("foreign");
    std::filesystem::create_directory(foreign);
    ::chmod(foreign.c_str(), 0700);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {Below("link"), "symbolic link"},
      {Below("file"), "not a folder"},
      {Below("shared"), "writable by other users"},
      {foreign, "another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      EnsurePrivateFolder(c.path);
      ADD_FAILURE() << "accepted";
    } catch (const IoError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.says));
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.path));
    }
  }
  EXPECT_EQ(ModeOf(Below("shared")) & 0777, 0777u);  // refused, not changed
  EXPECT_THROW(EnsurePrivateFolder(""), ArgumentError);
}

TEST_F(PrivateFolderTest, AReplaceMakesTheFoldersAndSwapsTheFileWhole) {
  std::ofstream(Below("new")) << "new content";
  const std::string destination = Below("deep/er/file.bin");
  ReplaceFileAtomically(Below("new"), destination);
  std::ifstream in(destination);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new content");
  EXPECT_FALSE(std::filesystem::exists(Below("new")));

  std::ofstream(Below("newer")) << "newer";
  ReplaceFileAtomically(Below("newer"), destination);  // over an existing file
  std::ifstream again(destination);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "newer");

  // A failure leaves the destination as it was.
  EXPECT_THROW(ReplaceFileAtomically(Below("no-such-source"), destination), IoError);
  std::filesystem::create_directory(Below("a-folder"));
  std::ofstream(Below("x")) << "x";
  EXPECT_THROW(ReplaceFileAtomically(Below("x"), Below("a-folder")), IoError);
  std::ifstream still(destination);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(still), {}), "newer");
  EXPECT_TRUE(std::filesystem::is_directory(Below("a-folder")));
}

TEST_F(PrivateFolderTest, AReplaceAcrossFileSystemsCopiesBesideThenRenames) {
  struct stat here {}, there {};
  if (::stat("/dev/shm", &there) != 0 || ::stat(folder.Path().c_str(), &here) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm to move across";
  const std::string source = "/dev/shm/vemlo-replace-" + std::to_string(::getpid());
  std::ofstream(source) << "from another file system";
  const std::string destination = Below("dest/file.bin");
  ReplaceFileAtomically(source, destination);
  std::ifstream in(destination);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "from another file system");
  EXPECT_FALSE(std::filesystem::exists(source));
  // Nothing is left beside the destination.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Below("dest"))) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace engine
