/*
 * Derives a key by hashing password and salt together, then rehashing the digest, and wipes each
 * intermediate digest once it has been used.
 */
#include "content/crypto/Pbkdf1.h"

#include "engine/Errors.h"
#include "engine/crypto/Digest.h"
#include "engine/crypto/SecureWipe.h"

namespace vemlo {

engine::Bytes Pbkdf1Sha1(engine::ByteSpan password, engine::ByteSpan salt, int iterations, std::size_t length) {
  if (iterations < 1) throw engine::ArgumentOutOfRangeError("PBKDF1 needs at least one iteration.");
  if (length > 20) throw engine::ArgumentOutOfRangeError("PBKDF1 with SHA-1 gives at most 20 bytes.");
  engine::Digest sha1(engine::DigestAlgorithm::Sha1);
  sha1.Update(password);
  sha1.Update(salt);
  auto t = sha1.Final();
  // Starts at 1 because the hash of password and salt is the first iteration: 100 iterations make
  // 99 passes here.
  for (int i = 1; i < iterations; ++i) {
    sha1.Update(t);
    auto next = sha1.Final();
    engine::SecureWipe(t);
    t = std::move(next);
  }
  engine::Bytes key(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(length));
  engine::SecureWipe(t);
  return key;
}

}  // namespace vemlo
