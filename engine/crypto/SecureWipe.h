#pragma once
// Overwrites secret bytes with zeros in a way the optimiser cannot drop.

#include "engine/io/Bytes.h"

namespace engine {

void SecureWipe(MutableByteSpan secret) noexcept;

}  // namespace engine
