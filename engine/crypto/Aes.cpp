/*
 * Runs AES through OpenSSL's EVP interface in two forms: a keyed ECB context kept for many calls,
 * and CBC done in one call with a context of its own. Both choose the algorithm by key length in
 * Cipher, set up in NewContext and push their data through Update. Wrong key, IV or buffer sizes
 * raise ArgumentError, while failures of the library become CryptoError.
 */
#include "engine/crypto/Aes.h"

#include <openssl/evp.h>

#include <climits>

#include "engine/Errors.h"
#include "engine/crypto/CryptoError.h"

namespace engine {
namespace {

const EVP_CIPHER* Cipher(std::size_t key_size, bool cbc) {
  // The six algorithms are fetched together on the first call and kept for the life of the
  // process. One that cannot be fetched stays null and raises an error only when its key size and
  // mode are asked for.
  static EVP_CIPHER* const ecb128 = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
  static EVP_CIPHER* const ecb192 = EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr);
  static EVP_CIPHER* const ecb256 = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
  static EVP_CIPHER* const cbc128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  static EVP_CIPHER* const cbc192 = EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr);
  static EVP_CIPHER* const cbc256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  const EVP_CIPHER* cipher = nullptr;
  switch (key_size) {
    case 16: cipher = cbc ? cbc128 : ecb128; break;
    case 24: cipher = cbc ? cbc192 : ecb192; break;
    case 32: cipher = cbc ? cbc256 : ecb256; break;
    default: throw ArgumentError("An AES key is 16, 24 or 32 bytes long.");
  }
  if (!cipher) internal::ThrowCryptoError("AES unavailable");
  return cipher;
}

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// The library gets the key as a bare pointer and reads as many bytes as the cipher needs, so the
// cipher must come from Cipher(key.size(), ...). ECB passes a null IV.
CtxPtr NewContext(const EVP_CIPHER* cipher, ByteSpan key, const unsigned char* iv, bool encrypt, bool padding) {
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), iv, encrypt ? 1 : 0, nullptr) != 1)
    internal::ThrowCryptoError("AES set-up failed");
  EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
  return ctx;
}

// Runs the library's update over data of any size, in pieces its int lengths can hold.
std::size_t Update(EVP_CIPHER_CTX* ctx, const unsigned char* in, std::size_t size, unsigned char* out) {
  // The largest multiple of 16 that fits an int: 2147483647 becomes 2147483632. Every piece but
  // the last therefore ends on a block boundary.
  constexpr std::size_t kPiece = static_cast<std::size_t>(INT_MAX) & ~std::size_t{15};
  std::size_t written = 0;
  while (size > 0) {
    const auto piece = size < kPiece ? size : kPiece;
    int n = 0;
    if (EVP_CipherUpdate(ctx, out + written, &n, in, static_cast<int>(piece)) != 1)
      internal::ThrowCryptoError("AES failed");
    // Counts what came out, not what went in: with padding on, decryption holds back the last
    // block until the final call.
    written += static_cast<std::size_t>(n);
    in += piece;
    size -= piece;
  }
  return written;
}

Bytes Cbc(ByteSpan key, ByteSpan iv, ByteSpan data, bool encrypt) {
  if (iv.size() != AesBlockCipher::BLOCK_SIZE) throw ArgumentError("An AES IV is 16 bytes long.");
  auto ctx = NewContext(Cipher(key.size(), true), key, iv.data(), encrypt, true);
  if (!encrypt && data.size() % AesBlockCipher::BLOCK_SIZE != 0)
    throw CryptoError("AES-CBC data is not a whole number of blocks");
  // Padding adds 1 to 16 bytes, so one spare block is enough: 16 bytes encrypt to 32, and so do
  // 20.
  Bytes out(data.size() + AesBlockCipher::BLOCK_SIZE);
  std::size_t written = Update(ctx.get(), data.data(), data.size(), out.data());
  int tail = 0;
  // Decryption checks and removes the padding here. Empty input passes the block test above but
  // fails at this point, since even an empty plain text encrypts to one block.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1)
    internal::ThrowCryptoError(encrypt ? "AES-CBC failed" : "AES-CBC padding is wrong");
  out.resize(written + static_cast<std::size_t>(tail));
  return out;
}

}  // namespace

struct AesBlockCipher::Context {
  CtxPtr ctx;
};

AesBlockCipher::AesBlockCipher(ByteSpan key, Direction direction)
    : context_(std::make_unique<Context>(
          Context{NewContext(Cipher(key.size(), false), key, nullptr, direction == Direction::Encrypt, false)})) {}

// Defined here because unique_ptr needs the complete Context to delete it.
AesBlockCipher::~AesBlockCipher() = default;

void AesBlockCipher::TransformBlocks(ByteSpan in, MutableByteSpan out) {
  if (in.size() % BLOCK_SIZE != 0 || out.size() != in.size())
    throw ArgumentError("AES blocks are transformed whole, into a buffer of the same size.");
  // No final call is needed: without padding, whole blocks come out at once and nothing carries
  // over to the next call.
  Update(context_->ctx.get(), in.data(), in.size(), out.data());
}

Bytes AesCbcEncrypt(ByteSpan key, ByteSpan iv, ByteSpan plain) { return Cbc(key, iv, plain, true); }
Bytes AesCbcDecrypt(ByteSpan key, ByteSpan iv, ByteSpan cipher) { return Cbc(key, iv, cipher, false); }

}  // namespace engine
