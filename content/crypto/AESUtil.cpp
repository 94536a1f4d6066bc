/*
 * Encrypts and decrypts whole byte arrays by passing them through EncryptStream in pieces of
 * MEMORY_BUFFER_SIZE bytes. The text overloads hand the bytes of the iv to the span overloads,
 * which use its MD5 as the salt, so both directions need the same iv and key. Encryption writes
 * into the cipher stream; decryption reads out of it.
 */
#include "content/crypto/AESUtil.h"

#include <array>
#include <memory>

#include "content/crypto/EncryptStream.h"
#include "engine/crypto/Digest.h"
#include "engine/io/MemoryStream.h"

namespace vemlo {

engine::Bytes AESUtil::md5(std::string_view text) { return engine::Md5(engine::AsBytes(text)); }
engine::Bytes AESUtil::md5(engine::ByteSpan bytes) { return engine::Md5(bytes); }

engine::Bytes AESUtil::Encrypt(engine::ByteSpan source, std::string_view iv, std::string_view key) {
  return Encrypt(source, engine::AsBytes(iv), key);
}

engine::Bytes AESUtil::Encrypt(engine::ByteSpan source, engine::ByteSpan iv, std::string_view key) {
  auto output = std::make_shared<engine::MemoryStream>();
  engine::MemoryStream input(source, false);
  EncryptStream cipher(output, key, md5(iv));
  std::array<std::uint8_t, MEMORY_BUFFER_SIZE> piece;
  std::size_t n = 0;
  // A piece that is not full marks the end: 5000 bytes go as 2048, 2048 and 904, while 4096 bytes
  // take a third, empty round.
  do {
    n = input.Read(piece);
    cipher.WriteInPlace(engine::MutableByteSpan(piece.data(), n));
  } while (n == piece.size());
  cipher.Dispose();
  return output->CopyOfBytes();
}

engine::Bytes AESUtil::Decrypt(engine::ByteSpan source, std::string_view iv, std::string_view key) {
  return Decrypt(source, engine::AsBytes(iv), key);
}

engine::Bytes AESUtil::Decrypt(engine::ByteSpan source, engine::ByteSpan iv, std::string_view key) {
  EncryptStream cipher(std::make_shared<engine::MemoryStream>(source, false), key, md5(iv));
  engine::MemoryStream output;
  std::array<std::uint8_t, MEMORY_BUFFER_SIZE> piece;
  std::size_t n = 0;
  // Stops at the first piece that is not full, so it depends on Read filling the buffer until the
  // source ends.
  do {
    n = cipher.Read(piece);
    output.Write(engine::ByteSpan(piece.data(), n));
  } while (n == piece.size());
  return output.CopyOfBytes();
}

}  // namespace vemlo
