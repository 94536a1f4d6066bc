// nginx on loopback as the transfer tests use it, and what it answers that they rely on: whole and
// ranged files (its 206 answers carry no Accept-Ranges), 404, basic credentials from a {PLAIN}
// user file, and 400 for two Authorization headers.

#include "tools/nginx/LoopbackNginx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/ByteTestSupport.h"
#include "engine/crypto/Base64.h"
#include "tools/storage-server/WireClient.h"

namespace vemlo::tools {
namespace {

using testing::Exchange;

class LoopbackNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LoopbackNginx::Executable().empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it); the nginx tests are skipped";
    std::filesystem::create_directories(folder.Path() / "www" / "sub");
    std::filesystem::create_directories(folder.Path() / "nginx");
    content = engine::ToText(engine::testing::RandomBytes(100000, 9));
    std::ofstream(folder.File("www/a.bin"), std::ios::binary) << content;
  }
  LoopbackNginx::Options Served(std::string user = "", std::string password = "") const {
    return {folder.File("www"), std::move(user), std::move(password)};
  }
  static std::string Get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close" + extra;
  }

  engine::testing::TemporaryFolder folder;
  std::string content;
};

TEST_F(LoopbackNginxTest, ServesWholeAndRangedFilesFromItsOwnFolders) {
  LoopbackNginx nginx(Served(), folder.File("nginx"));
  const auto whole = Exchange(nginx.Port(), Get("/a.bin"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.Header("Content-Length"), "100000");
  EXPECT_EQ(whole.Header("Accept-Ranges"), "bytes");
  EXPECT_TRUE(whole.body == content);
  const auto ranged = Exchange(nginx.Port(), Get("/a.bin", "\r\nRange: bytes=60000-"));
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.Header("Content-Range"), "bytes 60000-99999/100000");
  EXPECT_EQ(ranged.Header("Accept-Ranges"), std::nullopt);  // a resume must not need it
  EXPECT_TRUE(ranged.body == content.substr(60000));
  EXPECT_EQ(Exchange(nginx.Port(), Get("/missing.bin")).status, 404);
  EXPECT_EQ(Exchange(nginx.Port(), Get("/sub/")).status, 403);  // no listings
  EXPECT_THAT(nginx.AccessLog(), ::testing::HasSubstr("GET /a.bin"));
  EXPECT_TRUE(std::filesystem::exists(folder.File("nginx/nginx.pid")));
}

TEST_F(LoopbackNginxTest, ChecksBasicCredentialsAndRefusesTwoAuthorizationHeaders) {
  LoopbackNginx nginx(Served("reader", "plain-pass"), folder.File("nginx"));
  const std::string right = "Basic " + engine::Base64Encode(engine::AsBytes("reader:plain-pass"));
  const std::string wrong = "Basic " + engine::Base64Encode(engine::AsBytes("reader:guess"));
  EXPECT_EQ(Exchange(nginx.Port(), Get("/a.bin", "\r\nAuthorization: " + right)).status, 200);
  EXPECT_EQ(Exchange(nginx.Port(), Get("/a.bin", "\r\nAuthorization: " + wrong)).status, 401);
  EXPECT_EQ(Exchange(nginx.Port(), Get("/a.bin")).status, 401);
  EXPECT_EQ(Exchange(nginx.Port(), Get("/a.bin", "\r\nAUTHORIZATION: " + right + "\r\nAuthorization: Bearer t")).status, 400);
}

}  // namespace
}  // namespace vemlo::tools
