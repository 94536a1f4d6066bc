#include "content/download/GoogleAuthResult.h"

#include "engine/crypto/SecureWipe.h"
#include "engine/time/RealClock.h"

namespace vemlo {
namespace {

void Wipe(std::string& text) { engine::SecureWipe(engine::MutableByteSpan(reinterpret_cast<std::uint8_t*>(text.data()), text.size())); }

}  // namespace

GoogleAuthResult::GoogleAuthResult(const GoogleAuthResult& other)
    : OK(other.OK), AccessToken(other.AccessToken), ExpiresIn(other.ExpiresIn), AuthedTime(other.AuthedTime) {}

GoogleAuthResult& GoogleAuthResult::operator=(const GoogleAuthResult& other) {
  if (this != &other) Update(other);
  return *this;
}

GoogleAuthResult::~GoogleAuthResult() { Wipe(AccessToken); }

bool GoogleAuthResult::IsExpired() const {
  const std::int64_t now = engine::RealClock::Current()->UtcSeconds();
  return AuthedTime + static_cast<std::int64_t>(ExpiresIn) - now - kExpiryMargin <= 0;
}

void GoogleAuthResult::Update(const GoogleAuthResult& fresh) {
  OK = fresh.OK;
  Wipe(AccessToken);
  AccessToken = fresh.AccessToken;
  ExpiresIn = fresh.ExpiresIn;
  AuthedTime = fresh.AuthedTime;
}

}  // namespace vemlo
