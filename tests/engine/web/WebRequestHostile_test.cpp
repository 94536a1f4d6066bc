// The web-request service against servers that misbehave: redirects that lower the scheme or leave
// http, bodies cut short, lengths that disagree or make no sense, headers too large, servers that
// stall, bodies too large to keep, and file URLs that name a folder. Each must end as a transport
// error or a time-out (or, for a request with limits lifted, as its caller chose), never as a
// success.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "engine/ByteTestSupport.h"
#include "engine/web/LoopbackServer.h"
#include "engine/web/RawLoopbackServer.h"
#include "engine/web/TestCertificate.h"
#include "engine/web/WebRequest.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::PollUntilDone;
using testing::RawLoopbackServer;
using ::testing::HasSubstr;

class WebRequestHostileThreads : public ::testing::Test {
 protected:
  ~WebRequestHostileThreads() override { EXPECT_TRUE(testing::WebWorkerIdle()) << "the worker still holds a transfer"; }

  // Sends a GET (trusting the test certificate for https) and polls it to its end.
  static std::shared_ptr<WebRequest> Fetch(const std::string& url) {
    auto request = WebRequest::Get(url);
    request->SetTrustedCertificates(testing::kTestCertificatePem);
    request->Send();
    EXPECT_TRUE(PollUntilDone(*request)) << url;
    return request;
  }
};

TEST_F(WebRequestHostileThreads, ARedirectNeverLowersHttpsToPlainHttp) {
  LoopbackServer plain;
  LoopbackServer secure(LoopbackServer::Scheme::Https);
  std::atomic<int> plain_hits{0};
  plain.Http().Get("/plain", [&](const httplib::Request&, httplib::Response& response) {
    ++plain_hits;
    response.set_content("plain body", "text/plain");
  });
  plain.Http().Get("/up", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(secure.Url("/down")); });
  secure.Http().Get("/down", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(plain.Url("/plain")); });
  secure.Http().Get("/secure", [](const httplib::Request&, httplib::Response& response) { response.set_content("secure body", "text/plain"); });
  plain.Http().Get("/to-secure", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(secure.Url("/secure")); });

  // https -> http, and http -> https -> http: both refused before the plain request goes out.
  for (const std::string& url : {secure.Url("/down"), plain.Url("/up")}) {
    SCOPED_TRACE(url);
    const auto request = Fetch(url);
    EXPECT_EQ(request->Outcome(), WebRequestOutcome::TransportError);
    EXPECT_TRUE(request->Body().empty());
    EXPECT_THAT(request->ErrorText(), HasSubstr("https to plain http"));
  }
  EXPECT_EQ(plain_hits.load(), 0);

  // Going up is fine.
  const auto up = Fetch(plain.Url("/to-secure"));
  EXPECT_EQ(up->Outcome(), WebRequestOutcome::Completed);
  EXPECT_EQ(up->Text(), "secure body");
}

TEST_F(WebRequestHostileThreads, ARedirectToAnotherSchemeFails) {
  LoopbackServer server;
  server.Http().Get("/ftp", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("ftp://127.0.0.1/x"); });
  server.Http().Get("/file", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("file:///etc/hostname"); });
  for (const char* path : {"/ftp", "/file"}) {
    SCOPED_TRACE(path);
    const auto request = Fetch(server.Url(path));
    EXPECT_EQ(request->Outcome(), WebRequestOutcome::TransportError);
    EXPECT_TRUE(request->Body().empty());
  }
}

TEST_F(WebRequestHostileThreads, CutBodiesAndLengthsThatDisagreeOrMakeNoSenseFail) {
  const std::string huge_header = "X-Filler: " + std::string(300 * 1024, 'x') + "\r\n";
  const struct {
    const char* name;
    std::string reply;
    bool completes;
    const char* body;
    const char* error;  // part of the error text, or ""
  } cases[] = {
      {"whole", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, "hello", ""},
      {"cut body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part", false, "", ""},
      {"cut chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort", false, "", ""},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nhello", false, "", "two different lengths"},
      {"two lengths in a list", "HTTP/1.1 200 OK\r\nContent-Length: 5, 7\r\n\r\nhello", false, "", "two different lengths"},
      {"one length twice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", true, "hello", ""},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: five\r\n\r\nhello", false, "", ""},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello", false, "", ""},
      {"huge header", "HTTP/1.1 200 OK\r\n" + huge_header + "Content-Length: 5\r\n\r\nhello", false, "", ""},
      {"no status line", "hello", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawLoopbackServer server([&](const std::string&) { return c.reply; });
    const auto request = Fetch(server.Url("/x"));
    EXPECT_EQ(request->Outcome(), c.completes ? WebRequestOutcome::Completed : WebRequestOutcome::TransportError);
    if (c.completes) {
      EXPECT_EQ(request->Text(), c.body);
    } else {
      EXPECT_TRUE(request->Body().empty()) << request->Text();
    }
    EXPECT_THAT(request->ErrorText(), HasSubstr(c.error));
  }
}

TEST_F(WebRequestHostileThreads, RequestsHaveLimitsByDefaultThatCallersChange) {
  auto request = WebRequest::Get("http://127.0.0.1/");
  EXPECT_EQ(request->TimeoutSeconds(), WebRequest::kDefaultTimeoutSeconds);
  EXPECT_EQ(request->LowSpeedBytesPerSecond(), WebRequest::kDefaultLowSpeedBytesPerSecond);
  EXPECT_EQ(request->LowSpeedSeconds(), WebRequest::kDefaultLowSpeedSeconds);
  EXPECT_EQ(request->BodyLimit(), WebRequest::kDefaultBodyLimit);
  EXPECT_GT(WebRequest::kDefaultTimeoutSeconds, 0);
  EXPECT_GT(WebRequest::kDefaultLowSpeedSeconds, 0);
  request->SetTimeout(0);
  request->SetLowSpeedLimit(0, 0);
  request->SetBodyLimit(0);
  EXPECT_EQ(request->TimeoutSeconds(), 0);
  EXPECT_EQ(request->LowSpeedSeconds(), 0);
  EXPECT_EQ(request->BodyLimit(), 0u);
  EXPECT_THROW(request->SetLowSpeedLimit(-1, 5), ArgumentOutOfRangeError);
}

TEST_F(WebRequestHostileThreads, TheDefaultLowSpeedWindowIsNeverShorterThanTheOwnersTimeOut) {
  const struct {
    const char* name;
    std::optional<int> timeout;
    std::optional<int> own_window;  // a low-speed limit the owner sets (1 byte a second)
    bool window_first;
    int window;
  } cases[] = {
      {"the defaults", std::nullopt, std::nullopt, false, WebRequest::kDefaultLowSpeedSeconds},
      {"a shorter time-out leaves the window", 10, std::nullopt, false, WebRequest::kDefaultLowSpeedSeconds},
      {"a longer time-out widens it", 61, std::nullopt, false, 61},
      {"no time-out keeps the default window", 0, std::nullopt, false, WebRequest::kDefaultLowSpeedSeconds},
      {"the owner's window stands, set before the time-out", 90, 5, true, 5},
      {"and set after it", 90, 5, false, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = WebRequest::Get("http://127.0.0.1/");
    if (c.own_window && c.window_first) request->SetLowSpeedLimit(1, *c.own_window);
    if (c.timeout) request->SetTimeout(*c.timeout);
    if (c.own_window && !c.window_first) request->SetLowSpeedLimit(1, *c.own_window);
    EXPECT_EQ(request->LowSpeedSeconds(), c.window);
  }
}

TEST_F(WebRequestHostileThreads, TheLowSpeedLimitEndsAServerThatStalls) {
  LoopbackServer server;
  server.Http().Get("/before-headers", [&](const httplib::Request&, httplib::Response& response) {
    server.gate.Wait();
    response.set_content("late", "text/plain");
  });
  server.Http().Get("/mid-body", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "application/octet-stream", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("a", 1);  // the rate is averaged over a few seconds: keep it low
      server.gate.Wait();
      return false;
    });
  });
  for (const char* path : {"/before-headers", "/mid-body"}) {
    SCOPED_TRACE(path);
    auto request = WebRequest::Get(server.Url(path));
    request->SetTimeout(0);  // only the low-speed limit can end it
    request->SetLowSpeedLimit(1, 1);
    const auto sent = std::chrono::steady_clock::now();
    request->Send();
    ASSERT_TRUE(PollUntilDone(*request, 8s));
    EXPECT_EQ(request->Outcome(), WebRequestOutcome::TimedOut);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 6s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}

TEST_F(WebRequestHostileThreads, ABodyWithoutAReceiverIsCappedWithAClearError) {
  LoopbackServer server;
  const std::string content(5000, 'z');
  server.Http().Get("/sized", [&](const httplib::Request&, httplib::Response& response) { response.set_content(content, "text/plain"); });
  server.Http().Get("/chunked", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= content.size()) {
        sink.done();
        return true;
      }
      return sink.write(content.data() + offset, 500);
    });
  });
  for (const char* path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    auto capped = WebRequest::Get(server.Url(path));
    capped->SetBodyLimit(1000);
    capped->Send();
    ASSERT_TRUE(PollUntilDone(*capped));
    EXPECT_EQ(capped->Outcome(), WebRequestOutcome::TransportError);
    EXPECT_THAT(capped->ErrorText(), HasSubstr("1000-byte limit"));

    auto within = WebRequest::Get(server.Url(path));
    within->SetBodyLimit(5000);
    within->Send();
    ASSERT_TRUE(PollUntilDone(*within));
    EXPECT_EQ(within->Outcome(), WebRequestOutcome::Completed);
    EXPECT_EQ(within->Text(), content);
  }
}

TEST_F(WebRequestHostileThreads, AFileUrlNamingAFolderFailsAsAMissingFile) {
  testing::TemporaryFolder folder;
  std::filesystem::create_directory(folder.Path() / "sub folder");
  for (const std::string& url : {"file://" + folder.Path().string(), "file://" + folder.Path().string() + "/sub%20folder"}) {
    SCOPED_TRACE(url);
    const auto request = Fetch(url);
    EXPECT_EQ(request->Outcome(), WebRequestOutcome::TransportError);
    EXPECT_THAT(request->ErrorText(), HasSubstr("no file at"));
  }
}

}  // namespace
}  // namespace engine
