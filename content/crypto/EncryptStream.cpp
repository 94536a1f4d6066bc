#include "content/crypto/EncryptStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "content/crypto/Pbkdf1.h"
#include "content/crypto/VolatilePassword.h"
#include "engine/Errors.h"
#include "engine/crypto/Digest.h"
#include "engine/crypto/SecureWipe.h"
#include "engine/io/IoErrors.h"

namespace vemlo {
namespace {

// Keystream blocks made per cipher call: enough for the library to pipeline its block operations,
// small enough to stay in the first-level cache.
constexpr std::size_t kBlocksPerBatch = 256;

}  // namespace

EncryptStream::EncryptStream(std::shared_ptr<engine::Stream> baseStream, std::string_view password, engine::ByteSpan salt) {
  Init(std::move(baseStream), password, salt);
}

EncryptStream::EncryptStream(std::shared_ptr<engine::Stream> baseStream, const VolatilePassword& password,
                             engine::ByteSpan salt) {
  Init(std::move(baseStream), password, salt);
}

EncryptStream::~EncryptStream() { Dispose(); }

void EncryptStream::Init(std::shared_ptr<engine::Stream> base, std::string_view password, engine::ByteSpan salt) {
  if (!base) throw engine::ArgumentNullError("EncryptStream: the base stream is null");
  auto key = Pbkdf1Sha1(engine::AsBytes(password), salt, PASSWORD_ITERATIONS, 16);
  encryptor = std::make_unique<engine::AesBlockCipher>(key);
  engine::SecureWipe(key);
  const auto iv = engine::Md5(salt);
  std::copy(iv.begin(), iv.end(), m_IV.begin());
  baseStream = std::move(base);
  m_Disposed = false;
}

void EncryptStream::Init(std::shared_ptr<engine::Stream> base, const VolatilePassword& password, engine::ByteSpan salt) {
  auto text = password.ToString();
  Init(std::move(base), text, salt);
  engine::SecureWipe(engine::MutableByteSpan(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
}

engine::Stream& EncryptStream::Base() const {
  if (m_Disposed) throw engine::StreamClosedError("EncryptStream: used after it was disposed");
  if (!baseStream) throw engine::InvalidOperationError("The cipher stream is not set up.");
  return *baseStream;
}

void EncryptStream::Transform(engine::MutableByteSpan data, std::int64_t position) {
  if (!encryptor) throw engine::StreamClosedError("EncryptStream: the cipher is gone (stream disposed)");
  if (position < 0) throw engine::ArgumentOutOfRangeError("EncryptStream: a position cannot be negative (got " + std::to_string(position) + ")");
  alignas(16) std::uint8_t keystream[kBlocksPerBatch * 16];
  std::uint64_t iv_low = 0;
  std::uint64_t iv_high = 0;
  std::memcpy(&iv_low, m_IV.data(), 8);
  std::memcpy(&iv_high, m_IV.data() + 8, 8);
  std::size_t done = 0;
  while (done < data.size()) {
    const auto at = static_cast<std::uint64_t>(position) + done;
    const std::uint64_t first_block = at / 16;
    const std::size_t offset = at % 16;
    const std::size_t blocks = std::min(kBlocksPerBatch, (offset + (data.size() - done) + 15) / 16);
    for (std::size_t i = 0; i < blocks; ++i) {
      // The counter's bytes are little-endian whatever the processor; the XOR with the nonce is
      // done on the stored bytes.
      std::uint64_t counter = first_block + i + 1;
      if constexpr (std::endian::native == std::endian::big) counter = __builtin_bswap64(counter);
      counter ^= iv_low;
      std::memcpy(keystream + 16 * i, &counter, 8);
      std::memcpy(keystream + 16 * i + 8, &iv_high, 8);
    }
    encryptor->TransformBlocks(engine::ByteSpan(keystream, blocks * 16), engine::MutableByteSpan(keystream, blocks * 16));
    const std::size_t take = std::min(blocks * 16 - offset, data.size() - done);
    std::uint8_t* out = data.data() + done;
    const std::uint8_t* key = keystream + offset;
    for (std::size_t i = 0; i < take; ++i) out[i] ^= key[i];
    done += take;
  }
}

std::size_t EncryptStream::Read(engine::MutableByteSpan buffer) {
  auto& base = Base();
  const auto position = base.Position();
  const auto n = base.Read(buffer);
  Transform(buffer.first(n), position);
  return n;
}

void EncryptStream::Write(engine::ByteSpan data) {
  engine::Bytes copy(data.begin(), data.end());
  WriteInPlace(copy);
}

void EncryptStream::WriteInPlace(engine::MutableByteSpan buffer) {
  auto& base = Base();
  Transform(buffer, base.Position());
  base.Write(buffer);
}

void EncryptStream::Dispose() {
  if (m_Disposed) return;
  m_Disposed = true;
  encryptor.reset();
  if (m_AutoDisposeBaseStream && baseStream) baseStream->Dispose();
}

}  // namespace vemlo
