#pragma once
// The shape of an incremental hash that generic code can drive: start over, feed a range, finish.

#include <cstdint>

#include "engine/io/Bytes.h"

namespace engine {

class HashAlgorithm {
 public:
  HashAlgorithm() = default;
  virtual ~HashAlgorithm() = default;
  HashAlgorithm(const HashAlgorithm&) = default;
  HashAlgorithm& operator=(const HashAlgorithm&) = default;

  virtual void Initialize() = 0;
  // Feeds bytes[start .. start + count - 1]; nothing when count <= 0. A range outside the bytes
  // raises ArgumentOutOfRangeError.
  virtual void HashCore(ByteSpan bytes, std::int32_t start, std::int32_t count) = 0;
  virtual Bytes HashFinal() = 0;

  // The hash of the bytes alone: feeds them, finishes, and starts over for the next use.
  Bytes ComputeHash(ByteSpan bytes);
};

}  // namespace engine
