#pragma once
// Equality and hashing of byte arrays by their content, for hash maps keyed by bytes.

#include <cstddef>
#include <cstdint>

#include "engine/io/Bytes.h"

namespace vemlo {

class ByteArrayComparer {
 public:
  using is_transparent = void;

  // Same length and the same bytes in order.
  [[nodiscard]] static bool Equals(engine::ByteSpan left, engine::ByteSpan right) noexcept;
  // The CRC-32/MPEG-2 register after every byte of the key, not inverted, read as signed
  // (an empty key gives -1).
  [[nodiscard]] static std::int32_t GetHashCode(engine::ByteSpan key) noexcept;

  bool operator()(engine::ByteSpan left, engine::ByteSpan right) const noexcept { return Equals(left, right); }
  std::size_t operator()(engine::ByteSpan key) const noexcept {
    return static_cast<std::uint32_t>(GetHashCode(key));
  }
};

}  // namespace vemlo
