/*
 * Makes or loads an RSA pair, keeps it as one EVP_PKEY shared by copies of the object, and gives
 * out its PEM texts and numbers. Parameter fetches a number from the key by name and ToBytes turns
 * it into big-endian bytes. PrivatePower builds on these, taking d from PrivateExponent and
 * passing it to ModPow.
 */
#include "engine/crypto/RsaKeyPair.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>

#include "engine/Errors.h"
#include "engine/crypto/CryptoError.h"
#include "engine/crypto/SecureWipe.h"

namespace engine {

// Sole owner of the EVP_PKEY; it cannot be copied, as a second owner would free the key again.
struct RsaKeyPair::Key {
  EVP_PKEY* pkey = nullptr;
  explicit Key(EVP_PKEY* key) : pkey(key) {}
  ~Key() { EVP_PKEY_free(pkey); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
};

namespace {

struct BnFree {
  // BN_clear_free zeroes the number before releasing it, which matters because d passes through
  // this type.
  void operator()(BIGNUM* bn) const noexcept { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

struct BioFree {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

Bn Parameter(const EVP_PKEY* pkey, const char* name) {
  // Null asks OpenSSL to allocate the number; the returned Bn then owns it.
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &raw) != 1) internal::ThrowCryptoError("RSA key has no parameter");
  return Bn(raw);
}

Bytes ToBytes(const BIGNUM* bn) {
  Bytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  return out;
}

// Copies the text, since the BIO's buffer goes away with the BIO.
std::string Drain(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

RsaKeyPair RsaKeyPair::Generate(int bits) {
  if (bits < 1024) throw ArgumentOutOfRangeError("An RSA key needs at least 1024 bits (" + std::to_string(bits) + " were asked for).");
  EVP_PKEY* pkey = EVP_RSA_gen(static_cast<unsigned int>(bits));
  if (!pkey) internal::ThrowCryptoError("RSA key generation failed");
  return RsaKeyPair(std::make_shared<Key>(pkey));
}

RsaKeyPair RsaKeyPair::FromPrivatePem(std::string_view pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) internal::ThrowCryptoError("memory for the key text failed");
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (!pkey) internal::ThrowCryptoError("the text is not a PEM private key");
  if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) {
    // Nothing owns the key yet, so it is freed by hand before the throw.
    EVP_PKEY_free(pkey);
    throw CryptoError("the private key is not an RSA key");
  }
  return RsaKeyPair(std::make_shared<Key>(pkey));
}

std::string RsaKeyPair::ToPrivatePem() const {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_->pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    internal::ThrowCryptoError("the private key cannot be written");
  return Drain(bio.get());
}

std::string RsaKeyPair::ToPublicPem() const {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_->pkey) != 1) internal::ThrowCryptoError("the public key cannot be written");
  return Drain(bio.get());
}

RsaPublicParameters RsaKeyPair::PublicParameters() const {
  // The temporary Bn objects live until the whole return expression is done, so the raw pointers
  // stay valid inside ToBytes.
  return {ToBytes(Parameter(key_->pkey, OSSL_PKEY_PARAM_RSA_N).get()), ToBytes(Parameter(key_->pkey, OSSL_PKEY_PARAM_RSA_E).get())};
}

Bytes RsaKeyPair::PrivateExponent() const { return ToBytes(Parameter(key_->pkey, OSSL_PKEY_PARAM_RSA_D).get()); }

Bytes RsaKeyPair::PrivatePower(ByteSpan m) const {
  const auto n = Parameter(key_->pkey, OSSL_PKEY_PARAM_RSA_N);
  Bn value(BN_bin2bn(m.data(), static_cast<int>(m.size()), nullptr));
  if (!value) internal::ThrowCryptoError("big integer failed");
  if (BN_cmp(value.get(), n.get()) >= 0) throw ArgumentOutOfRangeError("The value to raise is not below the modulus.");
  auto d = PrivateExponent();
  // With n = 3233, e = 17 and d = 2753, an m of 2790 (0A E6) gives 65 (41), and 65^17 mod 3233 is
  // 2790 again.
  Bytes out = ModPow(m, d, ToBytes(n.get()));
  // This copy of d is no longer needed once the power is taken.
  SecureWipe(d);
  return out;
}

std::string BigEndianToDecimal(ByteSpan big_endian) {
  Bn bn(BN_bin2bn(big_endian.data(), static_cast<int>(big_endian.size()), nullptr));
  if (!bn) internal::ThrowCryptoError("big integer failed");
  // Allocated by OpenSSL and released below once copied; the bytes 01 00 give "256".
  char* text = BN_bn2dec(bn.get());
  if (!text) internal::ThrowCryptoError("decimal text failed");
  std::string out(text);
  OPENSSL_free(text);
  return out;
}

}  // namespace engine
