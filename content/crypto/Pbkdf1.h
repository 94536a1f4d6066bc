#pragma once
// PBKDF1 (RFC 8018, section 5.1) with SHA-1: T1 = SHA-1(password || salt), Ti = SHA-1(Ti-1),
// key = the first `length` bytes of T(iterations). Written out here because the library's
// ready-made password helpers treat the salt differently.

#include <cstddef>

#include "engine/io/Bytes.h"

namespace vemlo {

// At most 20 bytes (one SHA-1 output) and at least one iteration; ArgumentError otherwise.
[[nodiscard]] engine::Bytes Pbkdf1Sha1(engine::ByteSpan password, engine::ByteSpan salt, int iterations, std::size_t length);

}  // namespace vemlo
