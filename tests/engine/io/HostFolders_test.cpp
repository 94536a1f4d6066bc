#include "engine/io/HostFolders.h"

#include <gtest/gtest.h>

#include "engine/Errors.h"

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

}  // namespace
}  // namespace engine
