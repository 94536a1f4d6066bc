/*
 * Compares and hashes byte arrays by content, so separately allocated equal keys match.
 */
#include "content/store/ByteArrayComparer.h"

#include <algorithm>

#include "content/crypto/SecurityHashCrc32.h"

namespace vemlo {

bool ByteArrayComparer::Equals(engine::ByteSpan left, engine::ByteSpan right) noexcept {
  // Passing both ends makes differing lengths unequal, without overrunning the shorter span.
  return std::equal(left.begin(), left.end(), right.begin(), right.end());
}

std::int32_t ByteArrayComparer::GetHashCode(engine::ByteSpan key) noexcept {
  return static_cast<std::int32_t>(SecurityHashCrc32::Update(0xFFFFFFFFu, key));
}

}  // namespace vemlo
