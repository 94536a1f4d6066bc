/*
 * Wraps OpenSSL's EVP keys for RSA signatures and raw powers, and its BIGNUMs for plain
 * big-integer work. A key comes in from numbers, DER, PEM, a PKCS#12 container or fresh generation
 * and ends up in a Key held by shared_ptr, from which the signing, checking and export methods
 * read it. Integers cross the interface as unsigned big-endian bytes, with ToBn and FromBn as the
 * bridge. OpenSSL failures become exceptions through ThrowCryptoError, so raw handles have to be
 * freed before it is called.
 */
#include "engine/crypto/Rsa.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string>

#include "engine/Errors.h"
#include "engine/crypto/CryptoError.h"
#include "engine/crypto/SecureWipe.h"

namespace engine {

// Owns the one EVP_PKEY reference it is given and frees it when the last shared_ptr lets go.
// Copying is deleted because two owners would free the same key twice; copies of an RsaPublicKey
// or RsaPrivateKey share one Key instead.
struct RsaPublicKey::Key {
  EVP_PKEY* pkey = nullptr;
  explicit Key(EVP_PKEY* key) : pkey(key) {}
  ~Key() { EVP_PKEY_free(pkey); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
};

namespace {

struct BnDeleter {
  void operator()(BIGNUM* bn) const noexcept { BN_free(bn); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;

// Leading zero bytes do not change the value, and an empty span gives 0.
BnPtr ToBn(ByteSpan big_endian) {
  BnPtr bn(BN_bin2bn(big_endian.data(), static_cast<int>(big_endian.size()), nullptr));
  if (!bn) internal::ThrowCryptoError("big integer failed");
  return bn;
}

// BN_num_bytes is the shortest length that holds the number, so no leading zero byte comes out:
// 65537 becomes 01 00 01, and 0 becomes an empty result.
Bytes FromBn(const BIGNUM* bn) {
  Bytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  return out;
}

Bytes BnParameter(const EVP_PKEY* pkey, const char* name) {
  // Has to start null: EVP_PKEY_get_bn_param then allocates the number itself and leaves it to the
  // caller, hence the BnPtr below.
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &raw) != 1) internal::ThrowCryptoError("RSA key has no parameter");
  BnPtr bn(raw);
  return FromBn(bn.get());
}

RsaPublicParameters ParametersOf(const EVP_PKEY* pkey) {
  return {BnParameter(pkey, OSSL_PKEY_PARAM_RSA_N), BnParameter(pkey, OSSL_PKEY_PARAM_RSA_E)};
}

// Called while the key is still a bare pointer, so it frees the key itself before throwing; the
// caller must not touch the pointer after that. An RSA-PSS key has a type id of its own and is
// refused too.
void RequireRsa(EVP_PKEY* pkey) {
  if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) {
    EVP_PKEY_free(pkey);
    throw CryptoError("the key is not an RSA key");
  }
}

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

}  // namespace

RsaPublicKey RsaPublicKey::FromParameters(const RsaPublicParameters& parameters) {
  if (parameters.modulus.empty() || parameters.exponent.empty()) throw ArgumentError("An RSA key needs a modulus and an exponent.");
  // The builder keeps only pointers to these numbers until OSSL_PARAM_BLD_to_param copies them, so
  // both have to live past that call.
  auto n = ToBn(parameters.modulus);
  auto e = ToBn(parameters.exponent);
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  if (!builder || OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e.get()) != 1 ||
      !(params = OSSL_PARAM_BLD_to_param(builder))) {
    // The params array is the last thing built, so on this path only the builder is left to free,
    // and freeing a null one does nothing.
    OSSL_PARAM_BLD_free(builder);
    internal::ThrowCryptoError("RSA key set-up failed");
  }
  OSSL_PARAM_BLD_free(builder);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* pkey = nullptr;
  const bool ok = ctx && EVP_PKEY_fromdata_init(ctx) == 1 &&
                  EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) == 1;
  // The new key holds its own copy of the numbers. Context and array are therefore released on
  // success and failure alike, before the result is looked at.
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  if (!ok) internal::ThrowCryptoError("RSA key set-up failed");
  return RsaPublicKey(std::make_shared<Key>(pkey));
}

RsaPublicKey RsaPublicKey::FromDer(ByteSpan der) {
  // d2i_PUBKEY moves the pointer it is given past the bytes it reads, so it works on a local one.
  const unsigned char* cursor = der.data();
  EVP_PKEY* pkey = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size()));
  if (!pkey) internal::ThrowCryptoError("the public key is not valid DER");
  RequireRsa(pkey);
  return RsaPublicKey(std::make_shared<Key>(pkey));
}

bool RsaPublicKey::VerifySha256(ByteSpan message, ByteSpan signature) const {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // Set by the init call and owned by ctx, so it is never freed here. It serves to fix the padding
  // to PKCS#1 v1.5.
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), &pctx, "SHA256", nullptr, nullptr, key_->pkey, nullptr) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
    internal::ThrowCryptoError("RSA verify set-up failed");
  // The result is 1 for a match, 0 for a mismatch and possibly negative for other failures.
  // Everything but 1 is reported as false; only a failed set-up throws.
  const int result = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size());
  ERR_clear_error();  // a bad signature leaves an error behind that is not ours to report
  return result == 1;
}

RsaPublicParameters RsaPublicKey::Parameters() const { return ParametersOf(key_->pkey); }

// For RSA this is the length of the modulus, and so of a signature: 256 for a 2048-bit key.
std::size_t RsaPublicKey::SizeInBytes() const { return static_cast<std::size_t>(EVP_PKEY_get_size(key_->pkey)); }

namespace {

// The private key of a container, read with the password's length so that every byte of it counts
// (the library's one-call parse takes a NUL-terminated text). Null when the container is damaged,
// the password is wrong, or a cipher it uses is not loaded.
EVP_PKEY* Pkcs12Key(ByteSpan container, std::string_view password) {
  const unsigned char* cursor = container.data();
  PKCS12* p12 = d2i_PKCS12(nullptr, &cursor, static_cast<long>(container.size()));
  if (!p12) return nullptr;
  // A view with null data still hands OpenSSL a real pointer, with length 0.
  const char* pass = password.data() ? password.data() : "";
  const int length = static_cast<int>(password.size());
  // The MAC check stops a wrong password before anything is decrypted. A container without a MAC
  // goes straight on, and a wrong password then shows as a failed decryption.
  if (PKCS12_mac_present(p12) && PKCS12_verify_mac(p12, pass, length) != 1) {
    PKCS12_free(p12);
    return nullptr;
  }
  EVP_PKEY* pkey = nullptr;
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
  // Stops at the first private key found. Each loop also tests its stack for null, so a part that
  // cannot be unpacked is passed over rather than ending the search.
  for (int i = 0; safes && i < sk_PKCS7_num(safes) && !pkey; ++i) {
    PKCS7* safe = sk_PKCS7_value(safes, i);
    const int kind = OBJ_obj2nid(safe->type);
    STACK_OF(PKCS12_SAFEBAG)* bags = kind == NID_pkcs7_data        ? PKCS12_unpack_p7data(safe)
                                     : kind == NID_pkcs7_encrypted ? PKCS12_unpack_p7encdata(safe, pass, length)
                                                                   : nullptr;
    for (int j = 0; bags && j < sk_PKCS12_SAFEBAG_num(bags) && !pkey; ++j) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
      if (PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag) {
        // The get0 call lends the bag's own structure, so it is not freed here, unlike the
        // decrypted one in the branch below.
        pkey = EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag));
      } else if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
        PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey(bag, pass, length);
        // The key is built apart from info, which can be freed right after; freeing a null info is
        // harmless.
        if (info) pkey = EVP_PKCS82PKEY(info);
        PKCS8_PRIV_KEY_INFO_free(info);
      }
    }
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  PKCS12_free(p12);
  return pkey;
}

}  // namespace

RsaPrivateKey RsaPrivateKey::FromPkcs12(ByteSpan container, std::string_view password) {
  EVP_PKEY* pkey = Pkcs12Key(container, password);
  if (!pkey) {
    // Older containers use ciphers that only the legacy provider offers; load it once and retry.
    // Loading any provider by hand turns off the implicit default one, so it is loaded too. The
    // handles stay for the life of the process.
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const fallback = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)fallback;
    // Drops the errors of the first attempt, so that those left on the queue come from the retry.
    // A wrong password takes this path as well, since a null result does not tell the causes
    // apart.
    ERR_clear_error();
    pkey = Pkcs12Key(container, password);
  }
  if (!pkey) internal::ThrowCryptoError("the PKCS#12 container cannot be opened (damaged, or a wrong password)");
  RequireRsa(pkey);
  return RsaPrivateKey(std::make_shared<RsaPublicKey::Key>(pkey));
}

RsaPrivateKey RsaPrivateKey::Generate(int bits) {
  // Checked before the cast to unsigned, where -1 would turn into 4294967295 bits.
  if (bits < 1024) throw ArgumentOutOfRangeError("An RSA key needs at least 1024 bits (" + std::to_string(bits) + " were asked for).");
  EVP_PKEY* pkey = EVP_RSA_gen(static_cast<unsigned int>(bits));
  if (!pkey) internal::ThrowCryptoError("RSA key generation failed");
  return RsaPrivateKey(std::make_shared<RsaPublicKey::Key>(pkey));
}

Bytes RsaPrivateKey::ToPkcs12(std::string_view password) const {
  if (password.find('\0') != std::string_view::npos) throw ArgumentError("A PKCS#12 password to write cannot hold a NUL byte.");
  std::string pass(password);  // the writer needs a terminated text; wiped below
  // The null arguments leave out certificates; the zeros pick OpenSSL's default ciphers and
  // iteration counts.
  PKCS12* p12 = PKCS12_create(pass.c_str(), "key", key_->pkey, nullptr, nullptr, 0, 0, 0, 0, 0);
  // Comes before the null check so that the copy is wiped on failure too.
  SecureWipe(pass);
  if (!p12) internal::ThrowCryptoError("the PKCS#12 container cannot be written");
  unsigned char* der = nullptr;
  // With der null, i2d_PKCS12 allocates the buffer, which has to go back through OPENSSL_free once
  // copied.
  const int length = i2d_PKCS12(p12, &der);
  PKCS12_free(p12);
  if (length <= 0) internal::ThrowCryptoError("the PKCS#12 container cannot be written");
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

Bytes RsaPrivateKey::SignSha256(ByteSpan message) const {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestSignInit_ex(ctx.get(), &pctx, "SHA256", nullptr, nullptr, key_->pkey, nullptr) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
    internal::ThrowCryptoError("RSA sign set-up failed");
  std::size_t size = 0;
  // A null output only asks for the largest signature size. The second call signs and sets size to
  // the length written, to which the buffer is then cut.
  if (EVP_DigestSign(ctx.get(), nullptr, &size, message.data(), message.size()) != 1)
    internal::ThrowCryptoError("RSA sign failed");
  Bytes signature(size);
  if (EVP_DigestSign(ctx.get(), signature.data(), &size, message.data(), message.size()) != 1)
    internal::ThrowCryptoError("RSA sign failed");
  signature.resize(size);
  return signature;
}

RsaPublicParameters RsaPrivateKey::PublicParameters() const { return ParametersOf(key_->pkey); }

Bytes ModPow(ByteSpan base, ByteSpan exponent, ByteSpan modulus) {
  auto m = ToBn(modulus);
  if (BN_is_zero(m.get())) throw ArgumentError("The modulus is zero.");
  auto b = ToBn(base);
  auto e = ToBn(exponent);
  BnPtr r(BN_new());
  BN_CTX* ctx = BN_CTX_new();
  // For example, base 4, exponent 13 and modulus 497 give 445, returned as 01 BD. The base may
  // exceed the modulus.
  const bool ok = r && ctx && BN_mod_exp(r.get(), b.get(), e.get(), m.get(), ctx) == 1;
  BN_CTX_free(ctx);
  if (!ok) internal::ThrowCryptoError("modular power failed");
  return FromBn(r.get());
}

Bytes DecimalToBigEndian(std::string_view decimal) {
  if (decimal.empty()) throw FormatError("The decimal number is empty.");
  // BN_dec2bn would take a minus sign and stop quietly at the first other character, so the digits
  // are checked first.
  for (const char c : decimal)
    if (c < '0' || c > '9') throw FormatError("The decimal number holds a character that is not a digit.");
  const std::string text(decimal);
  BIGNUM* raw = nullptr;
  // The return value is the number of digits read, leading zeros included, so it has to match the
  // whole text. "256" reads 3 digits and gives 01 00.
  if (BN_dec2bn(&raw, text.c_str()) != static_cast<int>(text.size())) {
    BN_free(raw);
    internal::ThrowCryptoError("decimal number failed");
  }
  BnPtr bn(raw);
  return FromBn(bn.get());
}

namespace {

struct BioDeleter {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// The pointer leads into the BIO's own buffer, so the text is copied out before the BIO is freed.
std::string MemoryText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

RsaPrivateKey RsaPrivateKey::FromPrivatePem(std::string_view pem) {
  // The BIO reads the caller's characters in place, without a copy of the secret text.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) internal::ThrowCryptoError("memory for the key text failed");
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (!pkey) internal::ThrowCryptoError("the text is not a PEM private key");
  RequireRsa(pkey);
  return RsaPrivateKey(std::make_shared<RsaPublicKey::Key>(pkey));
}

std::string RsaPrivateKey::ToPrivatePem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_->pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    internal::ThrowCryptoError("the private key cannot be written");
  return MemoryText(bio.get());
}

std::string RsaPrivateKey::ToPublicPem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_->pkey) != 1) internal::ThrowCryptoError("the public key cannot be written");
  return MemoryText(bio.get());
}

Bytes RsaPrivateKey::PrivateExponent() const { return BnParameter(key_->pkey, OSSL_PKEY_PARAM_RSA_D); }

Bytes RsaPrivateKey::PrivatePower(ByteSpan m) const {
  const auto n = BnParameter(key_->pkey, OSSL_PKEY_PARAM_RSA_N);
  // Compares values, not lengths: m may be longer than n if the extra bytes are leading zeros.
  if (BN_cmp(ToBn(m).get(), ToBn(n).get()) >= 0) throw ArgumentOutOfRangeError("The value to raise is not below the modulus.");
  // The raw private operation of the key: the library's blinded, constant-time exponentiation, so
  // the time it takes tells nothing about d.
  Bytes input(n.size(), 0);
  // Unpadded RSA needs input exactly as long as the modulus, so the significant bytes of m are set
  // at the right end. With a 256-byte modulus, 00 00 05 has one such byte and becomes 255 zeros
  // and 05.
  const auto digits = m.size() - static_cast<std::size_t>(std::find_if(m.begin(), m.end(), [](std::uint8_t b) { return b != 0; }) - m.begin());
  std::copy(m.end() - static_cast<std::ptrdiff_t>(digits), m.end(), input.end() - static_cast<std::ptrdiff_t>(digits));
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key_->pkey, nullptr);
  Bytes out(n.size());
  std::size_t length = out.size();
  const bool ok = pctx && EVP_PKEY_decrypt_init(pctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_NO_PADDING) == 1 &&
                  EVP_PKEY_decrypt(pctx, out.data(), &length, input.data(), input.size()) == 1;
  EVP_PKEY_CTX_free(pctx);
  // Wiped before the outcome is checked, so a failure leaves no copy either.
  SecureWipe(input);
  if (!ok) internal::ThrowCryptoError("the private power failed");
  out.resize(length);
  // Big-endian without leading zero bytes, as ModPow gives it.
  const auto first = std::find_if(out.begin(), out.end(), [](std::uint8_t b) { return b != 0; });
  out.erase(out.begin(), first);
  return out;
}

std::string BigEndianToDecimal(ByteSpan big_endian) {
  const auto bn = ToBn(big_endian);
  // The text comes from OpenSSL's allocator, so it is copied and returned through OPENSSL_free.
  char* text = BN_bn2dec(bn.get());
  if (!text) internal::ThrowCryptoError("decimal text failed");
  std::string out(text);
  OPENSSL_free(text);
  return out;
}

}  // namespace engine
