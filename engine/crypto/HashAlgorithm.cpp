/*
 * Runs a whole hash in one call through the virtual steps that a derived class supplies.
 */
#include "engine/crypto/HashAlgorithm.h"

#include <limits>

#include "engine/Errors.h"

namespace engine {

Bytes HashAlgorithm::ComputeHash(ByteSpan bytes) {
  // HashCore counts in int32, so a size above 2147483647 is refused before the cast.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw ArgumentOutOfRangeError("The data is too large to hash in one call.");
  HashCore(bytes, 0, static_cast<std::int32_t>(bytes.size()));
  auto result = HashFinal();
  Initialize();
  return result;
}

}  // namespace engine
