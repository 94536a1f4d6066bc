#pragma once
// A service account's bearer token from an OAuth 2.0 token endpoint with the JWT-bearer grant: a
// JSON Web Token signed with RS256 by the account's key (from its PKCS#12 container), exchanged by
// a form POST. No code of the system asks for a token by itself: the host's refresh logic may use
// these helpers (see GoogleAuthRefresh for the road the owners take).
//
// Settings (process-wide, with test reset): the token endpoint (the POST target and the aud
// claim), the read-only scope, and the key container's password (default "plumvexird"). The
// assertion, the key and the password never reach a log; an assertion is only ever sent to an
// https endpoint or to http on a loopback host.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "content/download/GoogleAuthResult.h"
#include "engine/RoutineOf.h"
#include "engine/io/Bytes.h"
#include "engine/web/WebRequest.h"
#include "foundation/scheduling/PriorityTask.h"

namespace vemlo {

class GoogleJsonWebToken {
 public:
  using AuthTask = PriorityTask<std::shared_ptr<GoogleAuthResult>>;

  static constexpr const char* kDefaultTokenEndpoint = "https://oauth2.googleapis.com/token";
  static constexpr const char* kDefaultScopeReadOnly = "https://www.googleapis.com/auth/devstorage.read_only";
  static constexpr const char* kDefaultContainerPassword = "plumvexird";
  static constexpr const char* kJwtBearerGrant = "urn:ietf:params:oauth:grant-type:jwt-bearer";
  // How long a token request may take before it is aborted.
  static constexpr std::int64_t kRequestTimeoutMs = 61000;
  // The assertion's lifetime: 55 minutes.
  static constexpr std::int64_t kAssertionLifetime = 55 * 60;

  struct HEADER {
    std::string typ;
    std::string alg;
  };
  struct CLAIM {
    std::string iss;
    std::string scope;
    std::string aud;
    std::int64_t iat = 0;  // 64-bit: 32 bits end in January 2038
    std::int64_t exp = 0;
  };
  struct GoogleSucessed {
    std::string access_token;
    std::int32_t expires_in = 0;
    std::string token_type;
  };

  // --- settings
  [[nodiscard]] static std::string TokenEndpoint();
  static void SetTokenEndpoint(std::string url);
  // The read-only cloud-storage scope (nothing reads it: callers pass their scope).
  [[nodiscard]] static std::string SCOPE_READONLY();
  static void SetScopeReadOnly(std::string scope);
  // The old password is wiped.
  static void SetContainerPassword(std::string password);
  static void ResetForTests();

  // Adds the routine TokenRequest to the default task group at priority -1 and returns its task,
  // which succeeds with a record that is OK or not; only a key container that cannot be opened
  // fails it. The key bytes are wiped once the assertion is made.
  static std::shared_ptr<AuthTask> TryAuthenticate(std::string clientEmail, engine::Bytes keyBytes, std::string scope);
  // The signed assertion: header "." claims "." signature, each base64url.
  [[nodiscard]] static std::string GetJwt(const std::string& clientEmail, engine::ByteSpan keyBytes, const std::string& scope);
  // [issued-at, expiry]: now and now + 55 minutes, in whole seconds since 1970 UTC.
  [[nodiscard]] static std::pair<std::int64_t, std::int64_t> GetExpiryAndIssueDate();
  // base64url without padding.
  [[nodiscard]] static std::string Base64UrlEncode(engine::ByteSpan bytes);
  // The reverse; a text whose length is 1 modulo 4 fails with "Illegal base64url string!", other
  // malformed text with the base64 decoder's FormatError.
  [[nodiscard]] static engine::Bytes Base64UrlDecode(const std::string& text);
  // The token request, not yet sent: a form POST of the grant and the assertion to the endpoint.
  [[nodiscard]] static std::shared_ptr<engine::WebRequest> GetAccessTokenRequest(const std::string& assertion);
  // What a reply says: OK with the token when access_token is a text and expires_in a whole
  // number from 1 to 2^31 - 1; anything else (not JSON, JSON past the content limits, wrong types,
  // missing members, a lifetime of 0, a negative one or one too large for the record) is not OK.
  [[nodiscard]] static GoogleAuthResult ReadReply(const std::string& body);

  // The exchange, one step per frame; gives up after 61 s on the real clock.
  [[nodiscard]] static engine::RoutineOf<std::shared_ptr<GoogleAuthResult>> TokenRequest(std::string clientEmail, engine::Bytes keyBytes,
                                                                                          std::string scope);
};

}  // namespace vemlo
