/*
 * Hands the bytes to OPENSSL_cleanse and leaves an empty span alone.
 */
#include "engine/crypto/SecureWipe.h"

#include <openssl/crypto.h>

namespace engine {

void SecureWipe(MutableByteSpan secret) noexcept {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
}

}  // namespace engine
