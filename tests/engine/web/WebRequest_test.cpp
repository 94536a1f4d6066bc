// The web-request service against servers on loopback and local files: what a request gets back,
// how it fails, how a body receiver takes the body, and how a certificate check narrows TLS.

#include "engine/web/WebRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/Errors.h"
#include "engine/crypto/Base64.h"
#include "engine/web/LoopbackServer.h"
#include "engine/web/TestCertificate.h"
#include "engine/web/WebTransfer.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using ::testing::HasSubstr;

using Clock = std::chrono::steady_clock;

using testing::PollUntilDone;
using testing::WebWorkerIdle;

class WebRequestThreads : public ::testing::Test {
 protected:
  ~WebRequestThreads() override { EXPECT_TRUE(WebWorkerIdle()) << "the worker still holds a transfer"; }
  LoopbackServer server;
};

TEST_F(WebRequestThreads, AGetCarriesItsHeadersAndGetsStatusHeadersAndBody) {
  std::mutex seen_mutex;
  std::string seen_range, seen_token;
  server.Http().Get("/file", [&](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(seen_mutex);
      seen_range = request.get_header_value("Range");
      seen_token = request.get_header_value("Authorization");
    }
    response.set_header("Accept-Ranges", "bytes");
    response.set_content("partial body", "application/octet-stream");
  });

  auto request = WebRequest::Get(server.Url("/file"));
  request->AddHeader("Range", "bytes=5-");
  request->AddHeader("Authorization", "Bearer abc");
  request->Send();
  ASSERT_TRUE(PollUntilDone(*request));
  EXPECT_EQ(request->Outcome(), WebRequestOutcome::Completed);
  EXPECT_EQ(request->StatusCode(), 206);
  EXPECT_FALSE(request->IsHttpError());
  EXPECT_EQ(request->Text(), "al body");  // the server answered the range
  EXPECT_EQ(request->ReceivedBytes(), 7u);
  EXPECT_EQ(request->Progress(), 1.0f);
  EXPECT_EQ(request->ResponseHeader("accept-RANGES"), "bytes");
  EXPECT_EQ(request->ResponseHeader("X-Missing"), std::nullopt);
  EXPECT_EQ(request->ErrorText(), "");
  std::lock_guard lock(seen_mutex);
  EXPECT_EQ(seen_range, "bytes=5-");
  EXPECT_EQ(seen_token, "Bearer abc");
}

TEST_F(WebRequestThreads, EveryStatusIsAWholeResponseWithItsBody) {
  server.Http().Get("/status/(\\d+)", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    response.set_content("<html>page " + std::string(request.matches[1]) + "</html>", "text/html");
  });
  server.Http().Get("/moved", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/status/200"); });
  const struct {
    const char* path;
    long status;
    const char* body;
    bool http_error;
  } cases[] = {
      {"/status/200", 200, "<html>page 200</html>", false},
      {"/status/404", 404, "<html>page 404</html>", true},
      {"/status/500", 500, "<html>page 500</html>", true},
      {"/moved", 200, "<html>page 200</html>", false},  // redirects are followed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto request = WebRequest::Get(server.Url(c.path));
    request->Send();
    ASSERT_TRUE(PollUntilDone(*request));
    EXPECT_EQ(request->Outcome(), WebRequestOutcome::Completed);
    EXPECT_EQ(request->StatusCode(), c.status);
    EXPECT_EQ(request->IsHttpError(), c.http_error);
    EXPECT_EQ(request->Text(), c.body);
  }
}

TEST_F(WebRequestThreads, RequestsWithoutAWholeResponseAreTransportErrors) {
  const std::string missing_file = "file://" + (std::filesystem::temp_directory_path() / "vemlo-no-such-file").string();
  for (const std::string& url : {testing::ClosedPortUrl(), std::string("ftp://127.0.0.1/x"), std::string("http://[bad"), missing_file}) {
    SCOPED_TRACE(url);
    auto request = WebRequest::Get(url);
    request->Send();
    ASSERT_TRUE(PollUntilDone(*request));
    EXPECT_EQ(request->Outcome(), WebRequestOutcome::TransportError);
    EXPECT_EQ(request->StatusCode(), 0);
    EXPECT_FALSE(request->IsHttpError());
    EXPECT_FALSE(request->ErrorText().empty());
    EXPECT_TRUE(request->Body().empty());
  }
}

TEST_F(WebRequestThreads, TheTimeOutEndsAHeldRequest) {
  server.Http().Get("/held", [&](const httplib::Request&, httplib::Response& response) {
    server.gate.Wait();
    response.set_content("late", "text/plain");
  });
  auto request = WebRequest::Get(server.Url("/held"));
  request->SetTimeout(1);
  const auto sent = Clock::now();
  request->Send();
  ASSERT_TRUE(PollUntilDone(*request, 8s));
  const auto elapsed = Clock::now() - sent;
  EXPECT_EQ(request->Outcome(), WebRequestOutcome::TimedOut);
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 5s);
  EXPECT_THAT(request->ErrorText(), HasSubstr("imed out"));
}

TEST_F(WebRequestThreads, AbortEndsTheRequestAtOnce) {
  server.Http().Get("/held", [&](const httplib::Request&, httplib::Response& response) {
    server.gate.Wait();
    response.set_content("late", "text/plain");
  });
  auto request = WebRequest::Get(server.Url("/held"));
  request->Send();
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(request->Poll());
    std::this_thread::sleep_for(5ms);
  }
  request->Abort();
  EXPECT_TRUE(request->IsDone());
  EXPECT_TRUE(request->Poll());
  EXPECT_EQ(request->Outcome(), WebRequestOutcome::Aborted);
  EXPECT_TRUE(WebWorkerIdle());  // the worker lets it go without waiting for the server
  request->Abort();           // harmless once done
  EXPECT_EQ(request->Outcome(), WebRequestOutcome::Aborted);

  // Dropping a running request aborts it too.
  auto dropped = WebRequest::Get(server.Url("/held"));
  dropped->Send();
  dropped.reset();
  EXPECT_TRUE(WebWorkerIdle());
}

TEST_F(WebRequestThreads, ALocalFileIsReadWithoutStatus) {
  testing::TemporaryFolder folder;
  const Bytes content = testing::RandomBytes(70000, 7);
  std::ofstream(folder.File("data.bin"), std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
  auto request = WebRequest::Get("file://" + folder.File("data.bin"));
  request->Send();
  ASSERT_TRUE(PollUntilDone(*request));
  EXPECT_EQ(request->Outcome(), WebRequestOutcome::Completed);
  EXPECT_EQ(request->StatusCode(), 0);
  EXPECT_EQ(request->Body(), content);
}

TEST_F(WebRequestThreads, AFormPostSendsTheEncodedFieldsAndItsContentType) {
  std::mutex seen_mutex;
  std::string grant, assertion, content_type, method;
  server.Http().Post("/token", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(seen_mutex);
    grant = request.get_param_value("grant_type");
    assertion = request.get_param_value("assertion");
    content_type = request.get_header_value("Content-Type");
    response.set_content(R"({"access_token":"t"})", "application/json");
  });
  WebForm form;
  form.AddField("grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer");
  form.AddField("assertion", "a+b/c=d e&f%\xC3\xBC.");
  auto request = WebRequest::Post(server.Url("/token"), form);
  request->Send();
  ASSERT_TRUE(PollUntilDone(*request));
  EXPECT_EQ(request->StatusCode(), 200);
  EXPECT_EQ(request->Text(), R"({"access_token":"t"})");
  std::lock_guard lock(seen_mutex);
  EXPECT_EQ(grant, "urn:ietf:params:oauth:grant-type:jwt-bearer");
  EXPECT_EQ(assertion, "a+b/c=d e&f%\xC3\xBC.");
  EXPECT_EQ(content_type, "application/x-www-form-urlencoded");
}

// Records what a request hands over, and can refuse more after a number of pieces.
class RecordingReceiver final : public BodyReceiver {
 public:
  RecordingReceiver() = default;
  RecordingReceiver(std::shared_ptr<Bytes> buffer, int refuse_after) : BodyReceiver(std::move(buffer)), refuse_after_(refuse_after) {}
  static std::shared_ptr<RecordingReceiver> WithBuffer(std::size_t size, int refuse_after = -1) {
    return std::make_shared<RecordingReceiver>(std::make_shared<Bytes>(size), refuse_after);
  }

  bool ReceiveData(ByteSpan data) override {
    events.push_back("data");
    largest_piece = std::max(largest_piece, data.size());
    body.insert(body.end(), data.begin(), data.end());
    return refuse_after_ < 0 || ++pieces_ < refuse_after_;
  }
  void ReceiveResponse(long status, const std::vector<Header>& headers) override {
    events.push_back("response " + std::to_string(status));
    response_headers = headers;
  }
  void ReceiveContentLengthHeader(std::uint64_t length) override {
    events.push_back("length " + std::to_string(length));
  }
  void CompleteContent() override { events.push_back("complete"); }
  bool ReadyForMore() const override { return ready; }

  bool ready = true;
  std::vector<std::string> events;
  std::vector<Header> response_headers;
  Bytes body;
  std::size_t largest_piece = 0;

 private:
  int refuse_after_ = -1;
  int pieces_ = 0;
};

// Keeps the receiver's events without repeats of "data", for expectations on their order.
std::vector<std::string> Collapsed(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (out.empty() || out.back() != e) out.push_back(e);
  return out;
}

TEST_F(WebRequestThreads, AReceiverGetsTheLengthThenTheBodyInBufferSizedPiecesThenTheEnd) {
  const Bytes content = testing::RandomBytes(3 * 1024 * 1024 + 17, 3);
  server.Http().Get("/big", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(reinterpret_cast<const char*>(content.data()), content.size(), "application/octet-stream");
  });
  auto receiver = RecordingReceiver::WithBuffer(16 * 1024);
  auto request = WebRequest::Get(server.Url("/big"));
  request->SetBodyReceiver(receiver);
  request->Send();
  ASSERT_TRUE(PollUntilDone(*request));
  EXPECT_EQ(request->Outcome(), WebRequestOutcome::Completed);
  EXPECT_EQ(receiver->body, content);
  EXPECT_LE(receiver->largest_piece, 16u * 1024u);
  EXPECT_EQ(Collapsed(receiver->events),
            (std::vector<std::string>{"response 200", "length " + std::to_string(content.size()), "data", "complete"}));
  EXPECT_TRUE(request->Body().empty());  // the receiver had it, not the request
  EXPECT_EQ(request->ReceivedBytes(), content.size());
}

TEST_F(WebRequestThreads, AReceiverLearnsTheFinalResponseBeforeItsBody) {
  server.Http().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/missing");
    response.set_content("redirect page", "text/plain");
  });
  server.Http().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_header("X-Served-By", "loopback");
    response.set_content("not here", "text/plain");
  });
  server.Http().Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.set_content("", "text/plain"); });
  const struct {
    const char* path;
    std::vector<std::string> events;
  } cases[] = {
      // The redirect's own status and body never reach the receiver.
      {"/moved", {"response 404", "length 8", "data", "complete"}},
      {"/empty", {"response 200", "length 0", "complete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto receiver = std::make_shared<RecordingReceiver>();
    auto request = WebRequest::Get(server.Url(c.path));
    request->SetBodyReceiver(receiver);
    request->Send();
    ASSERT_TRUE(PollUntilDone(*request));
    EXPECT_EQ(Collapsed(receiver->events), c.events);
  }
  auto receiver = std::make_shared<RecordingReceiver>();
  auto request = WebRequest::Get(server.Url("/moved"));
  request->SetBodyReceiver(receiver);
  request->Send();
  ASSERT_TRUE(PollUntilDone(*request));
  EXPECT_EQ(ToText(receiver->body), "not here");
  EXPECT_THAT(receiver->response_headers, ::testing::Contains(std::pair<std::string, std::string>("X-Served-By", "loopback")));

  // No response at all: the receiver hears of none.
  auto refused = std::make_shared<RecordingReceiver>();
  auto unanswered = WebRequest::Get(testing::ClosedPortUrl());
  unanswered->SetBodyReceiver(refused);
  unanswered->Send();
  ASSERT_TRUE(PollUntilDone(*unanswered));
  EXPECT_TRUE(refused->events.empty());
}

TEST_F(WebRequestThreads, AReceiverThatIsNotPolledHoldsTheTransferBack) {
  const Bytes content = testing::RandomBytes(8 * 1024 * 1024, 4);
  server.Http().Get("/big", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(reinterpret_cast<const char*>(content.data()), content.size(), "application/octet-stream");
  });
  auto receiver = std::make_shared<RecordingReceiver>();
  auto request = WebRequest::Get(server.Url("/big"));
  request->SetBodyReceiver(receiver);
  request->Send();
  // Without polls the worker stops taking data once about kMaxBuffered bytes wait.
  const auto deadline = Clock::now() + 5s;
  while (request->BufferedBytes() < internal::WebTransfer::kMaxBuffered && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_GE(request->BufferedBytes(), internal::WebTransfer::kMaxBuffered);
  EXPECT_LE(request->BufferedBytes(), internal::WebTransfer::kMaxBuffered + 64 * 1024);
  EXPECT_TRUE(receiver->body.empty());
  // Polling drains it and the transfer goes on to the end.
  ASSERT_TRUE(PollUntilDone(*request));
  EXPECT_EQ(request->Outcome(), WebRequestOutcome::Completed);
  EXPECT_EQ(receiver->body, content);
}

TEST_F(WebRequestThreads, AReceiverThatIsNotReadyHoldsTheTransferBackWhilePolled) {
  const Bytes content = testing::RandomBytes(8 * 1024 * 1024, 6);
  server.Http().Get("/big", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(reinterpret_cast<const char*>(content.data()), content.size(), "application/octet-stream");
  });
  auto receiver = std::make_shared<RecordingReceiver>();
  receiver->ready = false;
  auto request = WebRequest::Get(server.Url("/big"));
  request->SetBodyReceiver(receiver);
  request->Send();
  // Polled all along, it hands nothing over: the worker holds what came and pauses the transfer.
  const auto until = Clock::now() + 300ms;
  while (Clock::now() < until) {
    EXPECT_FALSE(request->Poll());
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(receiver->body.empty());
  EXPECT_GE(request->BufferedBytes(), internal::WebTransfer::kMaxBuffered);
  EXPECT_LE(request->BufferedBytes(), internal::WebTransfer::kMaxBuffered + 512 * 1024);
  receiver->ready = true;
  ASSERT_TRUE(PollUntilDone(*request));
  EXPECT_EQ(request->Outcome(), WebRequestOutcome::Completed);
  EXPECT_EQ(receiver->body, content);
}

TEST_F(WebRequestThreads, AReceiverThatRefusesStopsTheTransfer) {
  const Bytes content = testing::RandomBytes(4 * 1024 * 1024, 5);
  server.Http().Get("/big", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(reinterpret_cast<const char*>(content.data()), content.size(), "application/octet-stream");
  });
  auto receiver = RecordingReceiver::WithBuffer(1000, 3);
  auto request = WebRequest::Get(server.Url("/big"));
  request->SetBodyReceiver(receiver);
  request->Send();
  ASSERT_TRUE(PollUntilDone(*request));
  EXPECT_EQ(request->Outcome(), WebRequestOutcome::StoppedByReceiver);
  EXPECT_EQ(receiver->body, Bytes(content.begin(), content.begin() + 3000));  // nothing after the refusal
  EXPECT_EQ(std::count(receiver->events.begin(), receiver->events.end(), "complete"), 0);
  EXPECT_TRUE(request->Poll());
  EXPECT_EQ(receiver->body.size(), 3000u);
}

// Records what the check was shown, and answers as told.
class RecordingCheck final : public CertificateCheck {
 public:
  explicit RecordingCheck(bool answer) : answer_(answer) {}
  bool Accept(ByteSpan certificate, bool chainValid) override {
    std::lock_guard lock(mutex);
    certificates.emplace_back(certificate.begin(), certificate.end());
    chain_valid.push_back(chainValid);
    return answer_;
  }
  std::mutex mutex;
  std::vector<Bytes> certificates;
  std::vector<bool> chain_valid;

 private:
  bool answer_;
};

TEST(WebRequestTlsThreads, ACertificateCheckCanRefuseButNeverAcceptWhatValidationRefuses) {
  LoopbackServer server(LoopbackServer::Scheme::Https);
  server.Http().Get("/secure", [](const httplib::Request&, httplib::Response& response) { response.set_content("secret", "text/plain"); });
  const Bytes der = Base64Decode(testing::kTestCertificateBase64);
  const struct {
    const char* name;
    bool trusted;
    int check;  // -1 none, 0 refuse, 1 accept
    WebRequestOutcome outcome;
  } cases[] = {
      {"trusted, no check", true, -1, WebRequestOutcome::Completed},
      {"trusted, check accepts", true, 1, WebRequestOutcome::Completed},
      {"trusted, check refuses", true, 0, WebRequestOutcome::TransportError},
      {"untrusted, check accepts", false, 1, WebRequestOutcome::TransportError},
      {"untrusted, no check", false, -1, WebRequestOutcome::TransportError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = WebRequest::Get(server.Url("/secure"));
    if (c.trusted) request->SetTrustedCertificates(testing::kTestCertificatePem);
    std::shared_ptr<RecordingCheck> check;
    if (c.check >= 0) {
      check = std::make_shared<RecordingCheck>(c.check == 1);
      request->SetCertificateCheck(check);
    }
    request->Send();
    ASSERT_TRUE(PollUntilDone(*request));
    EXPECT_EQ(request->Outcome(), c.outcome) << request->ErrorText();
    EXPECT_EQ(request->Text(), c.outcome == WebRequestOutcome::Completed ? "secret" : "");
    if (check) {
      std::lock_guard lock(check->mutex);
      ASSERT_FALSE(check->certificates.empty());
      for (const auto& seen : check->certificates) EXPECT_EQ(seen, der);
      for (const bool valid : check->chain_valid) EXPECT_EQ(valid, c.trusted);
    }
  }
  EXPECT_TRUE(WebWorkerIdle());
}

TEST(WebRequest, HeadersThatCouldSmuggleLinesAreRefused) {
  auto request = WebRequest::Get("http://127.0.0.1/");
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-A", "v\r\nX-Injected: 1"}, {"X-A\nB", "v"}, {"X:A", "v"}, {"", "v"}, {"X-A", std::string("v\0w", 3)}}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(request->AddHeader(name, value), ArgumentError);
  }
  EXPECT_THROW(request->SetTimeout(-1), ArgumentOutOfRangeError);
  EXPECT_THROW((void)RecordingReceiver::WithBuffer(0), ArgumentError);
}

TEST(WebRequest, ARequestIsSetUpBeforeItIsSentAndSentOnce) {
  auto request = WebRequest::Get("file:///nonexistent-vemlo");
  EXPECT_THROW(request->Poll(), InvalidOperationError);
  request->Send();
  EXPECT_THROW(request->Send(), InvalidOperationError);
  EXPECT_THROW(request->AddHeader("X-A", "b"), InvalidOperationError);
  EXPECT_THROW(request->SetTimeout(3), InvalidOperationError);
  ASSERT_TRUE(PollUntilDone(*request));

  auto never_sent = WebRequest::Get("http://127.0.0.1/");
  never_sent->Abort();
  EXPECT_EQ(never_sent->Outcome(), WebRequestOutcome::Aborted);
  EXPECT_THROW(never_sent->Send(), InvalidOperationError);
  EXPECT_TRUE(WebWorkerIdle());
}

TEST(WebForm, FieldsAreEncodedInOrder) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a+b"},
      {"a+b&c=d/e:f", "a%2Bb%26c%3Dd%2Fe%3Af"},
      {"\xC3\xBC%", "%C3%BC%25"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WebForm::Escape(c.text), c.escaped) << c.text;
  WebForm form;
  form.AddField("grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer");
  form.AddField("assertion", "x.y.z");
  EXPECT_EQ(form.Encoded(), "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=x.y.z");
  EXPECT_EQ(form.Headers(), (std::vector<WebForm::Header>{{"Content-Type", "application/x-www-form-urlencoded"}}));
}

}  // namespace
}  // namespace engine
