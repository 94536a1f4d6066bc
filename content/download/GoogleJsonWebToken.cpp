/*
 * Obtains an access token with a signed JSON web token. TokenRequest has GetJwt build and sign the
 * assertion, posts it to the token endpoint, polls without blocking and lets ReadReply turn the
 * answer into a record. A failed request or unusable reply ends in a record whose OK is false,
 * whereas a key that cannot be opened makes the routine throw. Endpoint, scope and container
 * password are process-wide settings behind one mutex.
 */
#include "content/download/GoogleJsonWebToken.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "content/download/TrustedCertificates.h"
#include "engine/ContentJson.h"
#include "engine/Errors.h"
#include "engine/crypto/Base64.h"
#include "engine/crypto/Rsa.h"
#include "engine/crypto/SecureWipe.h"
#include "engine/time/RealClock.h"
#include "engine/web/UrlParts.h"
#include "engine/web/WebForm.h"
#include "foundation/scheduling/PriorityTaskGroup.h"
#include "foundation/scheduling/PriorityTaskManager.h"

namespace vemlo {
namespace {

struct Settings {
  std::string endpoint = GoogleJsonWebToken::kDefaultTokenEndpoint;
  std::string scope = GoogleJsonWebToken::kDefaultScopeReadOnly;
  std::string password = GoogleJsonWebToken::kDefaultContainerPassword;
};

// Function-local statics are built on first use, so the settings also work when called during
// another file's static initialisation.
std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}
Settings& Current() {
  static Settings settings;
  return settings;
}


}  // namespace

std::string GoogleJsonWebToken::TokenEndpoint() {
  std::lock_guard lock(SettingsMutex());
  return Current().endpoint;
}
void GoogleJsonWebToken::SetTokenEndpoint(std::string url) {
  std::lock_guard lock(SettingsMutex());
  Current().endpoint = std::move(url);
}
std::string GoogleJsonWebToken::SCOPE_READONLY() {
  std::lock_guard lock(SettingsMutex());
  return Current().scope;
}
void GoogleJsonWebToken::SetScopeReadOnly(std::string scope) {
  std::lock_guard lock(SettingsMutex());
  Current().scope = std::move(scope);
}
void GoogleJsonWebToken::SetContainerPassword(std::string password) {
  std::lock_guard lock(SettingsMutex());
  // Wiped first, because the assignment may free or reuse the old buffer without clearing it.
  engine::SecureWipe(Current().password);
  Current().password = std::move(password);
}
void GoogleJsonWebToken::ResetForTests() {
  std::lock_guard lock(SettingsMutex());
  engine::SecureWipe(Current().password);
  Current() = Settings{};
}

// The pair holds the issue time first and the expiry second, despite the order in the name; GetJwt
// unpacks it as iat, exp.
std::pair<std::int64_t, std::int64_t> GoogleJsonWebToken::GetExpiryAndIssueDate() {
  const std::int64_t now = engine::RealClock::Current()->UtcSeconds();
  return {now, now + kAssertionLifetime};
}

// Standard Base64 with the padding cut and two characters replaced: the single byte 0xFB becomes
// "+w==" and then "-w".
std::string GoogleJsonWebToken::Base64UrlEncode(engine::ByteSpan bytes) {
  std::string text = engine::Base64Encode(bytes);
  if (const auto pad = text.find('='); pad != std::string::npos) text.erase(pad);
  for (auto& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

engine::Bytes GoogleJsonWebToken::Base64UrlDecode(const std::string& text) {
  std::string standard = text;
  for (auto& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  // Restores the padding from the length: "-w" has become "+w" and gets "==". A remainder of 1 is
  // impossible, since one character carries 6 bits, less than a byte.
  switch (standard.size() % 4) {
    case 0: break;
    case 2: standard += "=="; break;
    case 3: standard += "="; break;
    default: throw engine::FormatError("Illegal base64url string!");
  }
  return engine::Base64Decode(standard);
}

std::string GoogleJsonWebToken::GetJwt(const std::string& clientEmail, engine::ByteSpan keyBytes, const std::string& scope) {
  std::string endpoint;
  std::optional<engine::RsaPrivateKey> key;
  {
    // The lock is held while the key is opened, since the password is used in place and a setter
    // could wipe it meanwhile. The endpoint is read directly because TokenEndpoint would lock the
    // same non-recursive mutex again.
    std::lock_guard lock(SettingsMutex());
    key.emplace(engine::RsaPrivateKey::FromPkcs12(keyBytes, Current().password));
    endpoint = Current().endpoint;
  }
  const auto [iat, exp] = GetExpiryAndIssueDate();
  const HEADER header{"JWT", "RS256"};
  const CLAIM claim{clientEmail, scope, endpoint, iat, exp};
  // The ordered type writes the fields in the order they are added here.
  nlohmann::ordered_json header_json;
  header_json["typ"] = header.typ;
  header_json["alg"] = header.alg;
  nlohmann::ordered_json claim_json;
  claim_json["iss"] = claim.iss;
  claim_json["scope"] = claim.scope;
  claim_json["aud"] = claim.aud;
  claim_json["iat"] = claim.iat;
  claim_json["exp"] = claim.exp;
  const std::string signed_part = Base64UrlEncode(engine::AsBytes(header_json.dump())) + "." + Base64UrlEncode(engine::AsBytes(claim_json.dump()));
  // The signature covers the encoded text itself, so exactly that text must be sent in front of
  // it.
  return signed_part + "." + Base64UrlEncode(key->SignSha256(engine::AsBytes(signed_part)));
}

std::shared_ptr<engine::WebRequest> GoogleJsonWebToken::GetAccessTokenRequest(const std::string& assertion) {
  engine::WebForm form;
  form.AddField("grant_type", kJwtBearerGrant);
  form.AddField("assertion", assertion);
  return engine::WebRequest::Post(TokenEndpoint(), form);
}

// Each early return hands back the untouched record, with OK false and no token; the fields are
// filled only after all checks have passed.
GoogleAuthResult GoogleJsonWebToken::ReadReply(const std::string& body) {
  GoogleAuthResult result;
  nlohmann::json json;
  try {
    json = engine::ParseContentJson<nlohmann::json>(body, "The token reply");
  } catch (const engine::FormatError&) {
    return result;  // not JSON, or past the content limits
  }
  if (!json.is_object()) return result;
  const auto token = json.find("access_token");
  const auto lifetime = json.find("expires_in");
  const auto type = json.find("token_type");
  if (token == json.end() || !token->is_string() || lifetime == json.end() || !lifetime->is_number_integer() ||
      (type != json.end() && !type->is_string()))
    return result;
  // A lifetime is a positive number of seconds that fits the record. One above 2^63 is read as
  // unsigned: read as signed it would wrap to a negative number.
  if (lifetime->is_number_unsigned() && lifetime->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return result;
  const auto seconds = lifetime->get<std::int64_t>();
  if (seconds <= 0 || seconds > std::numeric_limits<std::int32_t>::max()) return result;
  GoogleSucessed reply{token->get<std::string>(), static_cast<std::int32_t>(seconds), type == json.end() ? std::string() : type->get<std::string>()};
  // A token is sent back as a header value: one that could break the header line is no token.
  if (!std::all_of(reply.access_token.begin(), reply.access_token.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; }))
    return result;
  result.AccessToken = std::move(reply.access_token);
  result.ExpiresIn = reply.expires_in;
  result.OK = true;
  // The lifetime is counted from the moment the reply is read. Because of the 300-second margin, a
  // token granted for 3600 seconds is due for refresh after 3300, and one granted for 300 or less
  // counts as expired at once.
  result.AuthedTime = engine::RealClock::Current()->UtcSeconds();
  return result;
}

// The parameters are taken by value because the routine outlives the call that creates it;
// references could dangle by the time it resumes.
engine::RoutineOf<std::shared_ptr<GoogleAuthResult>> GoogleJsonWebToken::TokenRequest(std::string clientEmail, engine::Bytes keyBytes,
                                                                                       std::string scope) {
  std::string assertion;
  try {
    assertion = GetJwt(clientEmail, keyBytes, scope);
  } catch (...) {
    // The key is wiped on this path too, before the error is passed on.
    engine::SecureWipe(keyBytes);
    throw;
  }
  engine::SecureWipe(keyBytes);
  auto result = std::make_shared<GoogleAuthResult>();
  const auto request = GetAccessTokenRequest(assertion);
  engine::SecureWipe(assertion);
  if (!engine::MayCarryCredentials(request->Url())) {
    co_yield result;  // an assertion is never sent in the clear
    co_return;
  }
  if (auto pem = TrustedCertificates::Get(); !pem.empty()) request->SetTrustedCertificates(std::move(pem));
  // Its own time-out, so the engine's stall detection waits as long as the routine's does.
  request->SetTimeout(static_cast<int>(kRequestTimeoutMs / 1000));
  request->Send();
  const engine::Stopwatch watch;
  while (!request->Poll()) {
    // The time is checked only between polls, so the limit can be passed by the gap between two
    // resumptions.
    if (watch.ElapsedMilliseconds() >= kRequestTimeoutMs) {
      request->Abort();
      break;
    }
    // A null pointer says there is no result yet and gives control back until the next poll.
    co_yield std::shared_ptr<GoogleAuthResult>();
  }
  // Only a completed response without an HTTP error is parsed; otherwise the record keeps its OK
  // of false.
  if (request->Outcome() == engine::WebRequestOutcome::Completed && !request->IsHttpError()) *result = ReadReply(request->Text());
  co_yield result;
}

std::shared_ptr<GoogleJsonWebToken::AuthTask> GoogleJsonWebToken::TryAuthenticate(std::string clientEmail, engine::Bytes keyBytes,
                                                                                  std::string scope) {
  return PriorityTaskManager::GetInstance()->DefaultTaskGroup()->AddTask(
      TokenRequest(std::move(clientEmail), std::move(keyBytes), std::move(scope)), -1);
}

}  // namespace vemlo
