#pragma once
// Failures of the crypto and compression services. Messages never carry keys or passwords.

#include <string>

#include "engine/Errors.h"

namespace engine {

class CryptoError : public Error {
 public:
  explicit CryptoError(const std::string& what) : Error(what) {}
};

// Compressed data that is damaged, truncated or larger than the caller allows.
class CompressionError : public FormatError {
 public:
  explicit CompressionError(const std::string& what) : FormatError(what) {}
};

namespace internal {
// Throws CryptoError with `what` and the library's last error text, and clears its error queue.
[[noreturn]] void ThrowCryptoError(const std::string& what);
}  // namespace internal

}  // namespace engine
