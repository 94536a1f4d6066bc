#pragma once
// AES: single-block operations (for counter modes built on top) and CBC with PKCS#7 padding.

#include <memory>

#include "engine/io/Bytes.h"

namespace engine {

// One AES key (16, 24 or 32 bytes) applied to independent 16-byte blocks (ECB, no padding).
// Reusable for any number of calls; one thread at a time.
class AesBlockCipher {
 public:
  enum class Direction { Encrypt, Decrypt };
  static constexpr std::size_t BLOCK_SIZE = 16;

  explicit AesBlockCipher(ByteSpan key, Direction direction = Direction::Encrypt);
  ~AesBlockCipher();
  AesBlockCipher(const AesBlockCipher&) = delete;
  AesBlockCipher& operator=(const AesBlockCipher&) = delete;

  // Transforms whole blocks, each on its own; `out` may be `in` itself, and must be as long.
  void TransformBlocks(ByteSpan in, MutableByteSpan out);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// AES-CBC with PKCS#7 padding; the key is 16, 24 or 32 bytes and the IV 16 bytes.
[[nodiscard]] Bytes AesCbcEncrypt(ByteSpan key, ByteSpan iv, ByteSpan plain);
// Raises CryptoError when the data is not whole blocks or its padding is wrong (a wrong key).
[[nodiscard]] Bytes AesCbcDecrypt(ByteSpan key, ByteSpan iv, ByteSpan cipher);

}  // namespace engine
