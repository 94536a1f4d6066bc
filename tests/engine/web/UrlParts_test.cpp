#include "engine/web/UrlParts.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(UrlPartsTest, SplitsAnAbsoluteUrl) {
  const auto parts = UrlParts::Parse("HTTPS://user:secret@Storage.Example:8443/a/b.enc?sig=xyz&x=1#part");
  EXPECT_EQ(parts.scheme, "https");
  EXPECT_EQ(parts.user_info, "user:secret");
  EXPECT_EQ(parts.host, "storage.example");
  EXPECT_EQ(parts.port, "8443");
  EXPECT_EQ(parts.path, "/a/b.enc");
  EXPECT_EQ(parts.query, "sig=xyz&x=1");
  EXPECT_EQ(parts.fragment, "part");
  const auto v6 = UrlParts::Parse("http://[::1]:80/x");
  EXPECT_EQ(v6.host, "::1");
  EXPECT_EQ(v6.port, "80");
  EXPECT_EQ(UrlParts::Parse("/just/a/path").scheme, "");
  EXPECT_EQ(UrlParts::Parse("http://[::1/x").host, "");
}

TEST(UrlPartsTest, TheLogTextLeavesOutUserInfoQueryAndFragment) {
  const struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"https://user:secret@host:8443/a/b.enc?token=abc#f", "https://host:8443/a/b.enc"},
      {"http://127.0.0.1/file", "http://127.0.0.1/file"},
      {"http://host", "http://host"},
      {"http://[::1]:8080/p?q", "http://[::1]:8080/p"},
      {"http://a@b@evil.example/x", "http://evil.example/x"},
      {"not a url?secret=1", "not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlForLog(c.url), c.logged) << c.url;
}

TEST(UrlPartsTest, CredentialsGoOnlyToHttpsOrToLoopbackHttp) {
  const struct {
    const char* url;
    bool may;
  } cases[] = {
      {"https://storage.example/x", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.1.2.3/x", true},
      {"http://localhost/x", true},
      {"http://[::1]/x", true},
      {"http://storage.example/x", false},
      {"http://127.0.0.1.evil.example/x", false},
      {"http://127.0.0.1@evil.example/x", false},  // user info is not the host
      {"http://evil.example#@127.0.0.1/", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MayCarryCredentials(c.url), c.may) << c.url;
  EXPECT_TRUE(IsLoopbackHost("LOCALHOST"));
  EXPECT_FALSE(IsLoopbackHost("128.0.0.1"));
  EXPECT_FALSE(IsLoopbackHost(""));
}

}  // namespace
}  // namespace engine
