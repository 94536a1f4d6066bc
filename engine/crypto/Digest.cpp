/*
 * Computes MD5, SHA-1 and SHA-256 digests and HMAC-SHA-256 through OpenSSL. Digest takes its data
 * piece by piece, while the free functions hash one span through OneShot; both get the algorithm
 * from Algorithm. Library failures end in ThrowCryptoError, defined here and shared with the AES
 * code.
 */
#include "engine/crypto/Digest.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "engine/crypto/CryptoError.h"

namespace engine {

namespace internal {
void ThrowCryptoError(const std::string& what) {
  // Takes the earliest queued error, then empties the queue so that a later failure does not
  // report a stale one. With nothing queued, the message is `what` alone.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) throw CryptoError(what);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  throw CryptoError(what + ": " + text);
}
}  // namespace internal

namespace {

// Fetched once; the library's algorithm objects may be shared by every thread.
const EVP_MD* Algorithm(DigestAlgorithm algorithm) {
  // All three are fetched on the first call, whichever is asked for. One that is unavailable stays
  // null and raises an error only when it is requested.
  static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static const EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  const EVP_MD* md = algorithm == DigestAlgorithm::Md5 ? md5 : algorithm == DigestAlgorithm::Sha1 ? sha1 : sha256;
  if (!md) internal::ThrowCryptoError("digest algorithm unavailable");
  return md;
}

Bytes OneShot(DigestAlgorithm algorithm, ByteSpan data) {
  const EVP_MD* md = Algorithm(algorithm);
  // 16 bytes for MD5, 20 for SHA-1 and 32 for SHA-256.
  Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1)
    internal::ThrowCryptoError("digest failed");
  out.resize(length);
  return out;
}

}  // namespace

struct Digest::Context {
  EVP_MD_CTX* ctx = nullptr;
  const EVP_MD* md = nullptr;
  // Freeing null does nothing, so this also holds when set-up fails before the context exists.
  // `md` is not freed, because it belongs to the shared statics in Algorithm.
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(DigestAlgorithm algorithm) : context_(std::make_unique<Context>()) {
  context_->md = Algorithm(algorithm);
  size_ = static_cast<std::size_t>(EVP_MD_get_size(context_->md));
  context_->ctx = EVP_MD_CTX_new();
  // If this throws, the Digest destructor does not run, but the `context_` member is still
  // destroyed and frees the library's context.
  if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, context_->md, nullptr) != 1)
    internal::ThrowCryptoError("digest set-up failed");
}

Digest::~Digest() = default;

void Digest::Update(ByteSpan data) {
  if (EVP_DigestUpdate(context_->ctx, data.data(), data.size()) != 1) internal::ThrowCryptoError("digest failed");
}

Bytes Digest::Final() {
  Bytes out(size_);
  unsigned int length = 0;
  // Starting again straight after finishing makes the object ready for a new message: Update(a),
  // Final, Update(b), Final gives the digest of b alone the second time.
  if (EVP_DigestFinal_ex(context_->ctx, out.data(), &length) != 1 ||
      EVP_DigestInit_ex(context_->ctx, context_->md, nullptr) != 1)
    internal::ThrowCryptoError("digest failed");
  out.resize(length);
  return out;
}

Bytes Md5(ByteSpan data) { return OneShot(DigestAlgorithm::Md5, data); }
Bytes Sha1(ByteSpan data) { return OneShot(DigestAlgorithm::Sha1, data); }
Bytes Sha256(ByteSpan data) { return OneShot(DigestAlgorithm::Sha256, data); }

Bytes HmacSha256(ByteSpan key, ByteSpan message) {
  static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!hmac) internal::ThrowCryptoError("HMAC unavailable");
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac);
  if (!ctx) internal::ThrowCryptoError("HMAC set-up failed");
  char digest_name[] = "SHA256";
  // The length 0 tells the library to measure the name itself, and the end entry marks where the
  // list stops.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                               OSSL_PARAM_construct_end()};
  // An empty key is legal for HMAC; the library wants a non-null pointer for it.
  static const unsigned char no_key = 0;
  Bytes out(32);
  std::size_t length = 0;
  // The chain stops at the first failing step. The outcome is kept rather than thrown at once, so
  // that the context is freed on both paths.
  const bool ok = EVP_MAC_init(ctx, key.empty() ? &no_key : key.data(), key.size(), params) == 1 &&
                  EVP_MAC_update(ctx, message.data(), message.size()) == 1 &&
                  EVP_MAC_final(ctx, out.data(), &length, out.size()) == 1;
  EVP_MAC_CTX_free(ctx);
  if (!ok) internal::ThrowCryptoError("HMAC failed");
  out.resize(length);
  return out;
}

}  // namespace engine
