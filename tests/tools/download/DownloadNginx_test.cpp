// Downloads end to end from nginx on loopback: a whole file, a resume from half a partial file
// (nginx's 206 answers carry no Accept-Ranges), a missing file, both kinds of credentials set at
// once (one header goes out; two would be a 400), wrong and right basic credentials, a resume
// across a file changed meanwhile (nginx's ETag in the If-Range: the new file whole), and a
// partial file already whole (nginx's 416).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "tools/download/DownloadTestSupport.h"
#include "tools/nginx/LoopbackNginx.h"
#include "tools/storage-server/WireClient.h"

namespace vemlo {
namespace {

using Code = E_DOWNLOAD_ERROR_CODE;
using testing::ReadAll;
using testing::WriteAll;

class DownloadNginxThreads : public testing::DownloadTest {
 protected:
  void SetUp() override {
    if (tools::LoopbackNginx::Executable().empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it); the nginx tests are skipped";
    Serve("a.bin", content);
    std::filesystem::create_directories(folder.Path() / "nginx");
  }
  void StartNginx(std::string user = "", std::string password = "", std::size_t bytes_per_second = 0) {
    nginx = std::make_unique<tools::LoopbackNginx>(
        tools::LoopbackNginx::Options{folder.File("www"), std::move(user), std::move(password), bytes_per_second}, folder.File("nginx"));
  }
  // The ETag nginx gives a static file: its modification time and size in hexadecimal, quoted.
  std::string NginxETag(const std::string& name) const {
    struct stat info {};
    if (::stat(folder.File("www/" + name).c_str(), &info) != 0) return {};
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(info.st_mtime), static_cast<unsigned long long>(info.st_size));
    return etag;
  }
  std::shared_ptr<ResumableDownloader> FromNginx(const std::string& path, const std::string& name) const {
    return std::make_shared<ResumableDownloader>(nginx->Url(path), Destination(name));
  }
  // The status codes in nginx's access log, in order.
  std::vector<std::string> LoggedStatuses() const {
    std::vector<std::string> statuses;
    std::stringstream log(nginx->AccessLog());
    for (std::string line; std::getline(log, line);) {
      const auto quote = line.find("\" ", line.find("HTTP/"));
      if (quote != std::string::npos) statuses.push_back(line.substr(quote + 2, 3));
    }
    return statuses;
  }

  engine::Bytes content = engine::testing::RandomBytes(300000, 8);
  std::unique_ptr<tools::LoopbackNginx> nginx;
};

TEST_F(DownloadNginxThreads, AWholeFileAResumeAndAMissingFile) {
  StartNginx();
  const auto whole = Run(FromNginx("/a.bin", "whole.bin"));
  ASSERT_NE(whole, nullptr);
  EXPECT_TRUE(whole->OK);
  EXPECT_TRUE(ReadAll(Destination("whole.bin")) == content);

  auto resumed = FromNginx("/a.bin", "resumed.bin");
  testing::LeavePartial(*resumed, engine::ByteSpan(content).first(content.size() / 2), NginxETag("a.bin"));
  const auto status = Run(resumed);
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->OK);
  EXPECT_EQ(status->Code, Code::NONE);  // in one attempt
  EXPECT_TRUE(ReadAll(Destination("resumed.bin")) == content);

  const auto missing = Run(FromNginx("/missing.bin", "missing.bin"));
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->OK);
  EXPECT_EQ(missing->Code, Code::HTTP_NOT_FOUND);

  // Both kinds of credentials: one Authorization header goes out (two would be a 400 from nginx).
  auto both = FromNginx("/a.bin", "both.bin");
  both->SetBasicAuthnication(std::make_shared<BasicAuthSetting>("reader", "plain-pass"));
  auto token = std::make_shared<GoogleAuthResult>();
  token->AccessToken = "tok";
  both->SetGoogleAuthnication(token);
  const auto with_both = Run(both);
  ASSERT_NE(with_both, nullptr);
  EXPECT_TRUE(with_both->OK);
  EXPECT_EQ(LoggedStatuses(), (std::vector<std::string>{"200", "206", "404", "404", "404", "200"}));
}

TEST_F(DownloadNginxThreads, WrongAndRightBasicCredentials) {
  StartNginx("reader", "plain-pass");
  const struct {
    const char* name;
    const char* password;  // null: no basic credentials
    bool token;
    bool ok;
    Code code;
  } cases[] = {
      {"wrong", "guess", false, false, Code::HTTP_REJECT},
      {"right", "plain-pass", false, true, Code::NONE},
      // With a token set too, the bearer header goes out alone, and nginx (which checks basic
      // credentials only) refuses it: 401, not the 400 of two Authorization headers.
      {"right, with a token", "plain-pass", true, false, Code::HTTP_REJECT},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto downloader = FromNginx("/a.bin", "auth" + std::to_string(++n) + ".bin");
    downloader->SetBasicAuthnication(std::make_shared<BasicAuthSetting>("reader", c.password));
    if (c.token) {
      auto token = std::make_shared<GoogleAuthResult>();
      token->AccessToken = "tok-unknown-to-nginx";
      downloader->SetGoogleAuthnication(token);
    }
    const auto status = Run(downloader);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->OK, c.ok);
    EXPECT_EQ(status->Code, c.code);
  }
  EXPECT_THAT(LoggedStatuses(), ::testing::Not(::testing::Contains("400")));
}

TEST_F(DownloadNginxThreads, AResumeAcrossAChangedFileGetsTheNewFileWhole) {
  StartNginx("", "", 200000);  // 64 KiB at once, the rest over a second or so: time to leave it half done
  const auto etag = tools::testing::Exchange(nginx->Port(), "GET /a.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close").Header("ETag");
  ASSERT_TRUE(etag.has_value());
  std::string partial;
  {
    auto first = FromNginx("/a.bin", "changed.bin");
    partial = first->CacheFilePath();
    group->AddTask(first, 20);
    ASSERT_TRUE(FramesUntil([&] {
      std::error_code missing;
      return std::filesystem::file_size(partial, missing) > 50000 && !missing;
    }));
  }
  // The app goes away mid-download: its group with it.
  group_token->Dispose();
  group = std::make_shared<PriorityTaskGroup>(4);
  group_token = pump->RegisterTaskGroup(group);
  ASSERT_TRUE(FramesUntil([&] { return engine::FileSystem::Local().OpenHeld(partial) != nullptr; })) << "the partial file is let go";
  const auto kept = std::filesystem::file_size(partial);
  ASSERT_LT(kept, content.size());

  const engine::Bytes changed = engine::testing::RandomBytes(content.size(), 80);
  WriteAll(folder.File("www/a.bin"), changed);
  std::filesystem::last_write_time(folder.File("www/a.bin"), std::filesystem::last_write_time(folder.File("www/a.bin")) + std::chrono::seconds(10));
  const auto status = Run(FromNginx("/a.bin", "changed.bin"));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->OK);
  EXPECT_EQ(status->Code, Code::NONE);
  EXPECT_TRUE(ReadAll(Destination("changed.bin")) == changed) << "a splice of the two versions";
  EXPECT_THAT(nginx->AccessLog(), ::testing::HasSubstr(" 200 " + std::to_string(changed.size()) + " range=\"bytes=" + std::to_string(kept) +
                                                       "-\" if_range=\"" + *etag + "\""));
}

TEST_F(DownloadNginxThreads, APartialFileAlreadyWholeIsMovedAfterNginxs416) {
  StartNginx();
  auto downloader = FromNginx("/a.bin", "whole.bin");
  WriteAll(downloader->CacheFilePath(), content);
  const auto status = Run(downloader);
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->OK);
  EXPECT_EQ(status->Code, Code::NONE);
  EXPECT_TRUE(ReadAll(Destination("whole.bin")) == content);
  EXPECT_EQ(LoggedStatuses(), std::vector<std::string>{"416"});
}

}  // namespace
}  // namespace vemlo
