// What a download sends to prove who it is, and whom it trusts: one Authorization header whatever
// is set, a token refreshed between attempts sent from the next one, https through the trusted
// authority only, and no credentials in the clear.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/download/DownloadTestSupport.h"
#include "content/download/GoogleJsonWebToken.h"
#include "tools/download/TestAuthority.h"
#include "engine/crypto/Base64.h"

namespace vemlo {
namespace {

using namespace std::chrono_literals;
using Code = E_DOWNLOAD_ERROR_CODE;
using testing::ReadAll;

class DownloadAuthorizationThreads : public testing::ServiceAccountTest {
 protected:
  DownloadAuthorizationThreads() {
    tools::StorageServer::Options options;
    options.user = "reader";
    options.password = "pass:word";
    StartServerWithAccount(options);
    Serve("a.bin", content);
  }

  // A token the server issued, through the service-account road.
  std::shared_ptr<GoogleAuthResult> Token() {
    auto token = Authenticate();
    EXPECT_TRUE(token && token->OK);
    return token;
  }

  engine::Bytes content = engine::testing::RandomBytes(50000, 3);
};

TEST_F(DownloadAuthorizationThreads, OneAuthorizationHeaderGoesOutWhateverIsSet) {
  const std::string basic = "Basic " + engine::Base64Encode(engine::AsBytes("reader:pass:word"));
  const auto token = Token();
  const struct {
    const char* name;
    bool basic;
    bool bearer;
    bool ok;
    std::vector<std::string> sent;  // the Authorization headers of the first request
  } cases[] = {
      {"none", false, false, false, {}},
      {"basic", true, false, true, {basic}},
      {"bearer", false, true, true, {"Bearer " + token->AccessToken}},
      {"both: the bearer token", true, true, true, {"Bearer " + token->AccessToken}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->ClearJournal();
    auto downloader = Make("/a.bin", "auth" + std::to_string(++n) + ".bin");
    if (c.basic) downloader->SetBasicAuthnication(std::make_shared<BasicAuthSetting>("reader", "pass:word"));
    if (c.bearer) downloader->SetGoogleAuthnication(token);
    const auto status = Run(downloader);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->OK, c.ok);
    EXPECT_EQ(status->Code, c.ok ? Code::NONE : Code::HTTP_REJECT);  // 401
    const auto journal = server->Journal("/a.bin");
    ASSERT_FALSE(journal.empty());
    for (const auto& entry : journal) EXPECT_EQ(entry.authorization, c.sent);
  }
  EXPECT_EQ(log->Entries().size(), 0u);
}

TEST_F(DownloadAuthorizationThreads, ATokenUpdatedBetweenAttemptsIsSentFromTheNextOne) {
  const auto fresh = Token();
  auto shared = std::make_shared<GoogleAuthResult>();
  shared->OK = true;
  shared->AccessToken = "tok-stale";
  auto downloader = Make("/a.bin", "refreshed.bin");
  downloader->SetGoogleAuthnication(shared);
  group->AddTask(downloader, 20);
  // The first attempt goes out with the stale token and is refused; before the next one starts,
  // the owner refreshes the shared record in place.
  ASSERT_TRUE(FramesUntil([&] { return server->Journal("/a.bin").size() == 1; }));
  shared->Update(*fresh);
  ASSERT_TRUE(FramesUntil([&] { return downloader->IsDone(); }));
  const auto journal = server->Journal("/a.bin");
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].authorization, std::vector<std::string>{"Bearer tok-stale"});
  EXPECT_EQ(journal[0].status, 401);
  EXPECT_EQ(journal[1].authorization, std::vector<std::string>{"Bearer " + fresh->AccessToken});
  EXPECT_EQ(journal[1].status, 200);
  EXPECT_TRUE(ReadAll(Destination("refreshed.bin")) == content);
}

TEST_F(DownloadAuthorizationThreads, ATokenThatCouldBreakAHeaderLineEndsTheDownloadWithAStatus) {
  for (const char* token : {"tok\r\nX-Injected: 1", "tok\n", "tok\x7f"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(token)));
    server->ClearJournal();
    auto record = std::make_shared<GoogleAuthResult>();
    record->OK = true;
    record->AccessToken = token;
    auto downloader = Make("/a.bin", "injected.bin");
    downloader->SetGoogleAuthnication(record);
    const auto status = Run(downloader);  // the task succeeds: a status, not a thrown error
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->OK);
    EXPECT_EQ(status->Code, Code::INVALID_URL);
    EXPECT_TRUE(server->Journal().empty());
    EXPECT_FALSE(std::filesystem::exists(downloader->CacheFilePath()));
  }
}

class DownloadTlsThreads : public testing::DownloadTest {
 protected:
  // A storage server over https with the certificate and key given.
  void StartHttps(const char* certificate, const char* key) {
    testing::WriteAll(folder.File("tls/cert.pem"), engine::AsBytes(certificate));
    testing::WriteAll(folder.File("tls/key.pem"), engine::AsBytes(key));
    tools::StorageServer::Options options;
    options.certificate_file = folder.File("tls/cert.pem");
    options.key_file = folder.File("tls/key.pem");
    StartServer(options);
    Serve("a.bin", content);
  }
  engine::Bytes content = engine::testing::RandomBytes(50000, 4);
};

TEST_F(DownloadTlsThreads, HttpsWorksThroughTheTrustedAuthority) {
  StartHttps(testing::kAuthoritySignedServerPem, testing::kAuthoritySignedServerKeyPem);
  TrustedCertificates::Set(testing::kTestAuthorityPem);
  auto downloader = Make("/a.bin", "secure.bin");
  downloader->SetBasicAuthnication(std::make_shared<BasicAuthSetting>("anyone", "any"));  // https may carry them
  const auto status = Run(downloader);
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->OK);
  EXPECT_TRUE(ReadAll(Destination("secure.bin")) == content);
}

TEST_F(DownloadTlsThreads, ASelfSignedServerFailsEvenWhenCertificatesAreToBeIgnored) {
  StartHttps(testing::kSelfSignedServerPem, testing::kSelfSignedServerKeyPem);
  for (const bool trust_authority : {true, false}) {
    SCOPED_TRACE(trust_authority ? "the test authority trusted" : "the system's authorities");
    TrustedCertificates::Set(trust_authority ? testing::kTestAuthorityPem : "");
    auto downloader = Make("/a.bin", "untrusted.bin");
    downloader->IgnoreCirditicate(true);
    const auto status = Run(downloader);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->OK);
    EXPECT_EQ(status->Code, Code::NETWORK_ERROR);  // no response at all, after the network retries
    EXPECT_TRUE(server->Journal().empty()) << "no request got past the handshake";
    EXPECT_FALSE(std::filesystem::exists(Destination("untrusted.bin")));
  }
}

}  // namespace
}  // namespace vemlo
