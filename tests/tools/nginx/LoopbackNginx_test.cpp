// nginx on loopback as the transfer tests use it, and what it answers that they rely on: whole and
// ranged files (its 206 answers carry no Accept-Ranges), an If-Range that names another version
// answered whole, a rate limit, 404, basic credentials from a {PLAIN} user file, and 400 for two
// Authorization headers.

#include "tools/nginx/LoopbackNginx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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

TEST_F(LoopbackNginxTest, AnIfRangeOfAnotherVersionGetsTheWholeFileAndTheLogShowsIt) {
  LoopbackNginx nginx(Served(), folder.File("nginx"));
  const auto etag = Exchange(nginx.Port(), Get("/a.bin")).Header("ETag");
  ASSERT_TRUE(etag.has_value());
  EXPECT_EQ(Exchange(nginx.Port(), Get("/a.bin", "\r\nRange: bytes=60000-\r\nIf-Range: " + *etag)).status, 206);
  EXPECT_EQ(Exchange(nginx.Port(), Get("/a.bin", "\r\nRange: bytes=60000-\r\nIf-Range: \"0-0\"")).status, 200);
  // A whole partial file asks from its end: 416 with the file's length.
  const auto past = Exchange(nginx.Port(), Get("/a.bin", "\r\nRange: bytes=100000-"));
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.Header("Content-Range"), "bytes */100000");
  EXPECT_THAT(nginx.AccessLog(), ::testing::HasSubstr("range=\"bytes=60000-\" if_range=\"" + *etag + "\""));
}

TEST_F(LoopbackNginxTest, ARateLimitPacesEachAnswer) {
  auto options = Served();
  options.bytes_per_second = 20000;  // after 64 KiB at once nginx sends a second's worth, then paces the rest
  LoopbackNginx nginx(options, folder.File("nginx"));
  const auto start = std::chrono::steady_clock::now();
  const auto reply = Exchange(nginx.Port(), Get("/a.bin"), std::chrono::seconds(3));
  EXPECT_TRUE(reply.body == content);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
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
