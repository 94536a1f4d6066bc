#pragma once
// Message digests and HMAC.

#include <memory>

#include "engine/io/Bytes.h"

namespace engine {

enum class DigestAlgorithm { Md5, Sha1, Sha256 };

// An incremental digest: feed pieces with Update, take the result once with Final.
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void Update(ByteSpan data);
  // The digest of everything fed; the object then starts over, empty.
  [[nodiscard]] Bytes Final();
  [[nodiscard]] std::size_t Size() const noexcept { return size_; }

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  std::size_t size_;
};

[[nodiscard]] Bytes Md5(ByteSpan data);
[[nodiscard]] Bytes Sha1(ByteSpan data);
[[nodiscard]] Bytes Sha256(ByteSpan data);
// HMAC-SHA256 of the message under the key (any key length).
[[nodiscard]] Bytes HmacSha256(ByteSpan key, ByteSpan message);

}  // namespace engine
