#pragma once
// The length-preserving cipher of on-demand content, applied while bytes pass through a positioned
// stream. It is a counter mode of its own, built on single AES-128 block operations:
//   key      = the first 16 bytes of PBKDF1-SHA1 (100 iterations) of the UTF-8 password and the salt
//   nonce    = MD5 (salt)
//   block b  = AES (le64 (b + 1) || 8 zero bytes, XOR nonce), for stream positions 16b .. 16b + 15
// The byte at position p is XORed with byte p mod 16 of block p div 16. There is no header, padding
// or tag, so enciphering and deciphering are the same operation and any range can be transformed
// on its own, given its position. (The library's standard CTR mode counts big-endian over the whole
// block, so it cannot produce this stream.)

#include <array>
#include <memory>
#include <string_view>

#include "engine/crypto/Aes.h"
#include "engine/io/Stream.h"

namespace vemlo {

class VolatilePassword;

class EncryptStream : public engine::Stream {
 public:
  static constexpr int blockSizeInByte = 16;
  static constexpr int PASSWORD_ITERATIONS = 100;

  // Not set up: Init must come before any other use.
  EncryptStream() = default;
  EncryptStream(std::shared_ptr<engine::Stream> baseStream, std::string_view password, engine::ByteSpan salt);
  // ArgumentNullError when the password's key file was missing.
  EncryptStream(std::shared_ptr<engine::Stream> baseStream, const VolatilePassword& password, engine::ByteSpan salt);
  ~EncryptStream() override;

  void Init(std::shared_ptr<engine::Stream> baseStream, std::string_view password, engine::ByteSpan salt);
  void Init(std::shared_ptr<engine::Stream> baseStream, const VolatilePassword& password, engine::ByteSpan salt);

  // Whether disposing this stream also disposes the base stream; true from construction.
  [[nodiscard]] bool autoDisposeBaseStream() const noexcept { return m_AutoDisposeBaseStream; }
  void SetAutoDisposeBaseStream(bool value) noexcept { m_AutoDisposeBaseStream = value; }

  // Everything but Read and Write goes to the base stream unchanged.
  [[nodiscard]] bool CanRead() const override { return Base().CanRead(); }
  [[nodiscard]] bool CanSeek() const override { return Base().CanSeek(); }
  [[nodiscard]] bool CanWrite() const override { return Base().CanWrite(); }
  [[nodiscard]] std::int64_t Length() const override { return Base().Length(); }
  [[nodiscard]] std::int64_t Position() const override { return Base().Position(); }
  void SetPosition(std::int64_t position) override { Base().SetPosition(position); }
  std::int64_t Seek(std::int64_t offset, engine::SeekFrom origin) override { return Base().Seek(offset, origin); }
  void SetLength(std::int64_t length) override { Base().SetLength(length); }
  void Flush() override { Base().Flush(); }

  // Reads from the base stream and deciphers what was read, for the positions it came from.
  std::size_t Read(engine::MutableByteSpan buffer) override;
  // Enciphers a copy of the data for the base stream's position and writes it; the caller's bytes
  // stay as they were.
  void Write(engine::ByteSpan data) override;
  // Enciphers the buffer in place and writes it: afterwards the buffer holds the enciphered bytes.
  void WriteInPlace(engine::MutableByteSpan buffer);
  // Drops the cipher, then disposes the base stream when autoDisposeBaseStream is set.
  void Dispose() override;
  [[nodiscard]] bool IsDisposed() const override { return m_Disposed; }

  // XORs the keystream of stream positions position .. position + data.size() - 1 into data.
  void Transform(engine::MutableByteSpan data, std::int64_t position);

 private:
  engine::Stream& Base() const;
  // The errors Transform raises before it touches any byte.
  void ThrowUnlessTransformable(std::int64_t position) const;

  std::shared_ptr<engine::Stream> baseStream;
  std::unique_ptr<engine::AesBlockCipher> encryptor;
  std::array<std::uint8_t, 16> m_IV{};
  bool m_AutoDisposeBaseStream = true;
  bool m_Disposed = false;
};

}  // namespace vemlo
