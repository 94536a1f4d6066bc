#pragma once
// Overwrites secret bytes with zeros in a way the optimiser cannot drop.

#include <string>

#include "engine/io/Bytes.h"

namespace engine {

void SecureWipe(MutableByteSpan secret) noexcept;
// The characters of a secret text (its length stays; they become NULs).
inline void SecureWipe(std::string& secret) noexcept {
  SecureWipe(MutableByteSpan(reinterpret_cast<std::uint8_t*>(secret.data()), secret.size()));
}

}  // namespace engine
