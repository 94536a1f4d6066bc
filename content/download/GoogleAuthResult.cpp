/*
 * Holds a bearer token with its lifetime, wiping the old text whenever it is replaced or
 * destroyed. Copies leave out the pending refresh.
 */
#include "content/download/GoogleAuthResult.h"

#include "engine/crypto/SecureWipe.h"
#include "engine/time/RealClock.h"

namespace vemlo {
GoogleAuthResult::GoogleAuthResult(const GoogleAuthResult& other)
    : OK(other.OK), AccessToken(other.AccessToken), ExpiresIn(other.ExpiresIn), AuthedTime(other.AuthedTime) {}

GoogleAuthResult& GoogleAuthResult::operator=(const GoogleAuthResult& other) {
  // Update wipes the token before copying, so self-assignment would lose it.
  if (this != &other) Update(other);
  return *this;
}

GoogleAuthResult::~GoogleAuthResult() { engine::SecureWipe(AccessToken); }

bool GoogleAuthResult::IsExpired() const {
  const std::int64_t now = engine::RealClock::Current()->UtcSeconds();
  // Authed at 1000 for 3600 seconds, a token counts as expired from 4300.
  return AuthedTime + static_cast<std::int64_t>(ExpiresIn) - now - kExpiryMargin <= 0;
}

void GoogleAuthResult::Update(const GoogleAuthResult& fresh) {
  OK = fresh.OK;
  engine::SecureWipe(AccessToken);
  AccessToken = fresh.AccessToken;
  ExpiresIn = fresh.ExpiresIn;
  AuthedTime = fresh.AuthedTime;
}

}  // namespace vemlo
