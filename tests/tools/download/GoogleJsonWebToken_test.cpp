// The service-account token: the assertion as the storage server's token endpoint verifies it,
// what each kind of reply comes to, the expiry test, base64url, times past 2038, and the refresh
// road the owners take.

#include "content/download/GoogleJsonWebToken.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools/download/DownloadTestSupport.h"
#include "content/download/GoogleAuthRefresh.h"
#include "engine/ContentLimits.h"
#include "engine/Errors.h"
#include "engine/NestedJson.h"
#include "engine/crypto/CryptoError.h"
#include "engine/crypto/Rsa.h"

namespace vemlo {
namespace {

using namespace std::chrono_literals;
using tools::TokenFault;

// Runs the token code on a manual clock, in three ways. The endpoint tests hand a container of a
// generated key to an authentication task, step frames until it ends and compare the `record` its
// callback stored with what the loopback server, which knows the public half, noted as a grant.
// The plain tests call the static helpers or a bare record directly. The refresh tests replace the
// network by a creator that makes tasks with a prepared reply. Endpoint and container password are
// process-wide settings, so the endpoint fixture resets them around each of its tests.
constexpr const char* kEmail = testing::kServiceAccountEmail;

class GoogleJsonWebTokenThreads : public testing::ServiceAccountTest {
 protected:
  GoogleJsonWebTokenThreads() {
    tools::StorageServer::Options options;
    // StartServer raises the bound to 10000 ms only when it still has the option's default;
    // another value is passed on as set here.
    options.stall_bound_ms = 5000;
    StartServerWithAccount(options);
  }
  // Returns the task unstepped, so a test can look at it midway or expect it to fail; Authenticate
  // steps to the end and expects success.
  std::shared_ptr<GoogleJsonWebToken::AuthTask> Start(engine::Bytes container) { return StartAuthentication(std::move(container)); }
};

TEST_F(GoogleJsonWebTokenThreads, TheEndpointVerifiesTheAssertionAndIssuesAToken) {
  // Set before the assertion is built: `iat` is taken from this clock, and `exp` is 3300 s later,
  // 1700003300.
  clock->SetUtcSeconds(1'700'000'000);
  const auto result = Authenticate();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->OK);
  EXPECT_EQ(result->ExpiresIn, 3600);
  EXPECT_EQ(result->AuthedTime, 1'700'000'000);
  const auto grants = server->Grants();
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_TRUE(grants[0].accepted) << grants[0].refusal;
  EXPECT_EQ(result->AccessToken, grants[0].token);
  // Compared as text, so the order of the members and the absence of spaces count too.
  EXPECT_EQ(grants[0].header_json, R"({"typ":"JWT","alg":"RS256"})");
  // Members in their order, times as whole numbers, 55 minutes apart.
  EXPECT_EQ(grants[0].claims_json, R"({"iss":"reader@accounts.test","scope":"read","aud":")" + server->TokenUrl() +
                                       R"(","iat":1700000000,"exp":1700003300})");
  EXPECT_FALSE(result->IsExpired());
}

TEST_F(GoogleJsonWebTokenThreads, EachReplyComesToARecordThatIsOkOrNot) {
  const struct {
    TokenFault fault;
    bool ok;
    // Null skips the comparison, since an issued token is not known beforehand; "" is compared and
    // means the record holds no text.
    const char* token;
  } cases[] = {
      {TokenFault::None, true, nullptr},
      {TokenFault::EmptyToken, true, ""},  // an empty text is still a token
      {TokenFault::NoToken, false, ""},
      {TokenFault::ZeroExpiry, false, ""},
      {TokenFault::WrongTypes, false, ""},
      {TokenFault::NotJson, false, ""},
      {TokenFault::Status400, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    server->SetTokenFault(c.fault);
    // Authenticate itself expects the task to succeed, so a refused reply has to arrive as a
    // record that is not OK, never as a failed task.
    const auto result = Authenticate();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->OK, c.ok);
    if (c.token) {
      EXPECT_EQ(result->AccessToken, c.token);
    }
  }
}

TEST_F(GoogleJsonWebTokenThreads, AnEndpointThatDoesNotAnswerIn61SecondsGivesNoToken) {
  server->SetTokenFault(TokenFault::Hang);
  const auto task = Start(key.ToPkcs12("plumvexird"));
  for (int i = 0; i < 5; ++i) Pass();  // started, and its request sent
  // The two steps bracket the limit: at 60'999 ms the task must still wait, and 1 ms more makes
  // 61'000 and ends it.
  clock->Advance(60'999);
  for (int i = 0; i < 5; ++i) Pass();
  EXPECT_FALSE(task->IsDone());
  clock->Advance(1);
  // Measured in real time: an end within 1 s is well short of the server's 5000 ms stall bound, so
  // it was the manual clock that ended the wait.
  const auto real_start = std::chrono::steady_clock::now();
  ASSERT_TRUE(FramesUntil([&] { return task->IsDone(); }, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, 1s);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->OK);
  EXPECT_TRUE(task->IsSucess());
}

TEST_F(GoogleJsonWebTokenThreads, AContainerThatDoesNotOpenFailsTheTask) {
  // Two ways not to open: bytes that are no container at all, and a sound container under a
  // password other than the one set.
  for (const auto& container : {engine::Bytes{1, 2, 3}, key.ToPkcs12("another-password")}) {
    const auto task = Start(container);
    ASSERT_TRUE(FramesUntil([&] { return task->IsDone(); }));
    EXPECT_TRUE(task->IsFailed());
  }
  // The password is a setting.
  GoogleJsonWebToken::SetContainerPassword("another-password");
  // A container under the password that failed above now opens, because the setting has changed.
  const auto task = Start(key.ToPkcs12("another-password"));
  ASSERT_TRUE(FramesUntil([&] { return task->IsDone(); }));
  EXPECT_TRUE(task->IsSucess());
  EXPECT_TRUE(record && record->OK);
  // One grant in all: the two failed containers never led to an accepted request, as the key has
  // to be opened before anything can be signed.
  EXPECT_TRUE(server->Grants().size() == 1u);
}

TEST_F(GoogleJsonWebTokenThreads, AnAssertionIsNeverSentInTheClear) {
  GoogleJsonWebToken::SetTokenEndpoint("http://token.invalid/token");
  const auto task = Start(key.ToPkcs12("plumvexird"));
  ASSERT_TRUE(FramesUntil([&] { return task->IsDone(); }, 2s));
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->OK);
}

TEST(GoogleAuthResultTest, ExpiresThreeHundredSecondsBeforeItsEnd) {
  auto clock = std::make_shared<engine::ManualRealClock>(1'700'000'000);
  const engine::ScopedRealClock scope(clock);
  // A record never filled in counts as expired, which is what makes a first refresh happen.
  EXPECT_TRUE(GoogleAuthResult().IsExpired());
  GoogleAuthResult record;
  record.OK = true;
  record.AuthedTime = 1'700'000'000;
  record.ExpiresIn = 3600;
  // 3600 - 300 = 3300: at 3299 s the record still holds, and at exactly 3300 s it is expired.
  const struct {
    std::int64_t after;
    bool expired;
  } cases[] = {{0, false}, {3299, false}, {3300, true}, {4000, true}};
  for (const auto& c : cases) {
    clock->SetUtcSeconds(1'700'000'000 + c.after);
    EXPECT_EQ(record.IsExpired(), c.expired) << c.after;
  }
  // The clock stands at the last case, 4000 s on. Update has to take over the time as well as the
  // token: with the old AuthedTime the record would still be expired.
  GoogleAuthResult fresh;
  fresh.OK = true;
  fresh.AccessToken = "new";
  fresh.ExpiresIn = 3600;
  fresh.AuthedTime = clock->UtcSeconds();
  record.Update(fresh);
  EXPECT_FALSE(record.IsExpired());
  EXPECT_EQ(record.AccessToken, "new");
  EXPECT_EQ(record.AuthedTime, fresh.AuthedTime);
}

TEST(GoogleJsonWebTokenTest, TimesPast2038StayPositive) {
  // Above 2^31 - 1 = 2'147'483'647; held in 32 signed bits it would wrap to -2'094'967'296.
  auto clock = std::make_shared<engine::ManualRealClock>(2'200'000'000);  // May 2039
  const engine::ScopedRealClock scope(clock);
  // The pair gives the issue time first and the expiry second, the reverse of the order in the
  // method's name.
  const auto [iat, exp] = GoogleJsonWebToken::GetExpiryAndIssueDate();
  EXPECT_EQ(iat, 2'200'000'000);
  EXPECT_EQ(exp - iat, 3300);
  // OK stays unset: IsExpired goes by the two times, not by whether the record is OK.
  GoogleAuthResult record;
  record.AuthedTime = clock->UtcSeconds();
  record.ExpiresIn = 3600;
  EXPECT_FALSE(record.IsExpired());
  const auto jwt = GoogleJsonWebToken::GetJwt(kEmail, engine::RsaPrivateKey::Generate(1024).ToPkcs12("plumvexird"), "read");
  // A token is header.claims.signature: the text between the first and the last dot is the claims,
  // and the final -1 keeps the last dot out.
  const auto claims = nlohmann::json::parse(engine::ToText(GoogleJsonWebToken::Base64UrlDecode(jwt.substr(jwt.find('.') + 1, jwt.rfind('.') - jwt.find('.') - 1))));
  EXPECT_EQ(claims["iat"].get<std::int64_t>(), 2'200'000'000);
  EXPECT_EQ(claims["exp"].get<std::int64_t>(), 2'200'003'300);
}

TEST(GoogleJsonWebTokenTest, Base64UrlAsTheTokenHelpersDefineIt) {
  // The bits 111110 111111 1111(00) give 62, 63 and 60: "+/8=" in plain base64, here with - and _
  // and no padding.
  EXPECT_EQ(GoogleJsonWebToken::Base64UrlEncode(engine::Bytes{0xfb, 0xff}), "-_8");
  EXPECT_EQ(GoogleJsonWebToken::Base64UrlEncode(engine::AsBytes("A")), "QQ");
  EXPECT_EQ(GoogleJsonWebToken::Base64UrlDecode("-_8"), (engine::Bytes{0xfb, 0xff}));
  EXPECT_EQ(engine::ToText(GoogleJsonWebToken::Base64UrlDecode("QQ")), "A");  // 2 characters: "==" appended
  EXPECT_EQ(engine::ToText(GoogleJsonWebToken::Base64UrlDecode("QUI")), "AB");
  EXPECT_EQ(engine::ToText(GoogleJsonWebToken::Base64UrlDecode("QUJD")), "ABC");
  EXPECT_TRUE(GoogleJsonWebToken::Base64UrlDecode("").empty());
  // Lengths 5 and 1 leave one character over a multiple of four; its 6 bits cannot make a byte, so
  // no padding completes them.
  for (const char* text : {"QUJDR", "A"}) {
    try {
      (void)GoogleJsonWebToken::Base64UrlDecode(text);
      // Without this, a decode that throws nothing would pass unnoticed.
      ADD_FAILURE() << text;
    } catch (const engine::FormatError& e) {
      EXPECT_STREQ(e.what(), "Illegal base64url string!");
    }
  }
  // Two characters are a valid length, so here it is the character outside the alphabet that is
  // refused.
  EXPECT_THROW((void)GoogleJsonWebToken::Base64UrlDecode("Q$"), engine::FormatError);
}

TEST(GoogleJsonWebTokenTest, ARepliesWithWrongTypesIsNotOk) {
  // `token_type` may be missing, but when present it has to be text, so null is refused like 7. A
  // lifetime of 4294967296 is 2^32, which 32 bits would turn into 0.
  const struct {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"access_token":"t","expires_in":3600,"token_type":"Bearer"})", true},
      // A lifetime is 1 s to 2^31 - 1 s: none, a negative one and one that would wrap are refused.
      {R"({"access_token":"t","expires_in":1})", true},
      {R"({"access_token":"t","expires_in":2147483647})", true},
      {R"({"access_token":"t","expires_in":2147483648})", false},
      {R"({"access_token":"t","expires_in":-5})", false},
      {R"({"access_token":"t","expires_in":-2147483648})", false},
      {R"({"access_token":"t","expires_in":9223372036854775808})", false},
      {R"({"access_token":"t","expires_in":18446744073709551615})", false},  // read as signed: -1
      {R"({"access_token":"t","expires_in":"3600"})", false},
      {R"({"access_token":5,"expires_in":3600})", false},
      {R"({"access_token":"t","expires_in":3600.5})", false},
      {R"({"access_token":"t","expires_in":4294967296})", false},
      {R"({"access_token":"t"})", false},
      {R"({"access_token":"t","expires_in":3600,"token_type":7})", false},
      {R"({"access_token":"t","expires_in":3600,"token_type":null})", false},
      {R"(["access_token"])", false},
      {"", false},
      {"{", false},
      // A token goes back out as a header value: one that breaks the line is no token.
      {R"({"access_token":"t\r\nX-Injected: 1","expires_in":3600})", false},
      {R"({"access_token":"t\n","expires_in":3600})", false},
      {R"({"access_token":"t\u0000u","expires_in":3600})", false},
      {R"({"access_token":"ya29.a0-_~+/=","expires_in":3600})", true},
  };
  // Broken JSON and an empty body also come back as a record that is not OK; an exception from
  // ReadReply would fail the test.
  for (const auto& c : cases) EXPECT_EQ(GoogleJsonWebToken::ReadReply(c.body).OK, c.ok) << c.body;
}

TEST(GoogleJsonWebTokenTest, AReplyNestedPastTheContentBoundIsNotOk) {
  const std::string head = R"({"access_token":"t","expires_in":3600,"x":)";
  // With a bound of N, N - 1 arrays inside the reply's object reach exactly N levels, and one more
  // passes it. The depth counts even in "x", a member the reply does not need.
  const std::size_t edge = engine::ContentLimits::kMaxNestingDepth - 1;  // below the reply's own object
  EXPECT_TRUE(GoogleJsonWebToken::ReadReply(head + engine::testing::NestedArrays(edge) + "}").OK);
  EXPECT_FALSE(GoogleJsonWebToken::ReadReply(head + engine::testing::NestedArrays(edge + 1) + "}").OK);
}

// One frame of work, then the record.
engine::RoutineOf<std::shared_ptr<GoogleAuthResult>> Refreshing(std::shared_ptr<GoogleAuthResult> fresh) {
  // The null yielded first keeps the task pending for a frame, so a second request can find it
  // unfinished; the record yielded last is the result. `fresh` is taken by value, so the coroutine
  // keeps the record alive between frames.
  co_yield std::shared_ptr<GoogleAuthResult>();
  co_yield fresh;
}

// A refresh logic that counts the tasks it makes; each succeeds with the record it is told to.
class CountingCreator final : public GoogleAuthRefresh::Creator {
 public:
  std::shared_ptr<GoogleAuthRefresh::AuthTask> Create() override {
    ++made;
    // Copies `reply` as it is at this call: a test sets it before asking for a refresh, and later
    // changes do not reach tasks already made.
    return std::make_shared<GoogleAuthRefresh::AuthTask>(Refreshing(std::make_shared<GoogleAuthResult>(reply)));
  }
  int made = 0;
  GoogleAuthResult reply;
};

class GoogleAuthRefreshTest : public testing::SchedulingTest {
 protected:
  GoogleAuthRefreshTest() : clock(std::make_shared<engine::ManualRealClock>(1'700'000'000)), scope(clock) {
    creator.reply.OK = true;
    creator.reply.AccessToken = "fresh";
    creator.reply.ExpiresIn = 3600;
    creator.reply.AuthedTime = 1'700'000'000;
  }
  // Declared before `scope`, which is built from it: members are initialised in this order and
  // destroyed in reverse.
  std::shared_ptr<engine::ManualRealClock> clock;
  engine::ScopedRealClock scope;
  CountingCreator creator;
};

TEST_F(GoogleAuthRefreshTest, AnExpiredRecordIsRefreshedOnceAheadOfTheDownloads) {
  auto shared = std::make_shared<GoogleAuthResult>();
  const auto first = GoogleAuthRefresh::RefreshIfExpired(*group, &creator, shared);
  ASSERT_NE(first, nullptr);
  // Downloaders made meanwhile reuse the pending refresh.
  EXPECT_EQ(GoogleAuthRefresh::RefreshIfExpired(*group, &creator, shared), first);
  // Still one: the second call returned the pending task without asking the creator.
  EXPECT_EQ(creator.made, 1);
  ASSERT_TRUE(PassUntil([&] { return first->IsDone(); }));
  // The record is updated in place, so whoever shares the pointer sees the new token without
  // fetching it again.
  EXPECT_TRUE(shared->OK);
  EXPECT_EQ(shared->AccessToken, "fresh");
  EXPECT_FALSE(shared->IsExpired());
  // No longer expired: no refresh at all.
  EXPECT_EQ(GoogleAuthRefresh::RefreshIfExpired(*group, &creator, shared), nullptr);
  EXPECT_EQ(creator.made, 1);
  // Expired again later: a new one.
  clock->SetUtcSeconds(1'700'003'300);
  // 3300 s after AuthedTime the record is expired again, and the first task, being done, is not
  // handed out a second time.
  EXPECT_NE(GoogleAuthRefresh::RefreshIfExpired(*group, &creator, shared), nullptr);
  EXPECT_EQ(creator.made, 2);
}

TEST_F(GoogleAuthRefreshTest, ARefreshThatIsNotOkLeavesTheRecordAndNoLogicMeansNoRefresh) {
  auto shared = std::make_shared<GoogleAuthResult>();
  shared->AccessToken = "old";
  creator.reply.OK = false;
  creator.reply.AccessToken = "";
  const auto task = GoogleAuthRefresh::RefreshIfExpired(*group, &creator, shared);
  ASSERT_TRUE(PassUntil([&] { return task->IsDone(); }));
  // A reply that is not OK is not copied over: its empty token would otherwise have replaced
  // "old".
  EXPECT_EQ(shared->AccessToken, "old");
  EXPECT_FALSE(shared->OK);
  // The record is still expired here, so null comes from the missing logic and not from a record
  // that needs no refresh.
  EXPECT_EQ(GoogleAuthRefresh::RefreshIfExpired(*group, nullptr, shared), nullptr);
  EXPECT_EQ(GoogleAuthRefresh::RefreshIfExpired(*group, &creator, nullptr), nullptr);
}

}  // namespace
}  // namespace vemlo
