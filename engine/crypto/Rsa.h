#pragma once
// RSA keys: public-key checks of PKCS#1 v1.5 SHA-256 signatures, signing with a private key taken
// from a PKCS#12 container, new keys and the containers that carry them (so tests and tools can
// make a service account of their own), the PEM texts of a key pair and its raw private power (for
// tools that make values a public-key holder undoes), and the plain big-integer power that raw RSA
// operations reduce to, with the decimal texts such values travel in.

#include <memory>
#include <string>
#include <string_view>

#include "engine/io/Bytes.h"

namespace engine {

// An RSA public key as two unsigned big-endian integers.
struct RsaPublicParameters {
  Bytes modulus;
  Bytes exponent;
};

class RsaPublicKey {
 public:
  // Raises CryptoError when the numbers do not make a key.
  [[nodiscard]] static RsaPublicKey FromParameters(const RsaPublicParameters& parameters);
  // A DER SubjectPublicKeyInfo.
  [[nodiscard]] static RsaPublicKey FromDer(ByteSpan der);

  // Whether the signature is the RSASSA-PKCS1-v1_5 SHA-256 signature of the message under this key.
  [[nodiscard]] bool VerifySha256(ByteSpan message, ByteSpan signature) const;
  [[nodiscard]] RsaPublicParameters Parameters() const;
  [[nodiscard]] std::size_t SizeInBytes() const;

  struct Key;

 private:
  explicit RsaPublicKey(std::shared_ptr<Key> key) : key_(std::move(key)) {}
  std::shared_ptr<Key> key_;
};

class RsaPrivateKey {
 public:
  // Opens a PKCS#12 container and takes its private key, which must be RSA. Every byte of the
  // password counts (a NUL inside it is a character, not its end), and no copy of it is made.
  // Raises CryptoError on a damaged container or a wrong password; the password never appears in
  // the message.
  [[nodiscard]] static RsaPrivateKey FromPkcs12(ByteSpan container, std::string_view password);
  // A new key of `bits` bits (at least 1024; ArgumentOutOfRangeError otherwise), exponent 65537.
  [[nodiscard]] static RsaPrivateKey Generate(int bits = 2048);
  // A PKCS#8 "PRIVATE KEY" PEM block (unencrypted), as ToPrivatePem writes it. CryptoError when
  // the text is no RSA private key; the text never appears in the message.
  [[nodiscard]] static RsaPrivateKey FromPrivatePem(std::string_view pem);

  // The key alone in a PKCS#12 container under the password (AES-256 and a SHA-256 MAC). A
  // password holding a NUL byte is refused (ArgumentError): the writer would cut it there.
  [[nodiscard]] Bytes ToPkcs12(std::string_view password) const;

  // The RSASSA-PKCS1-v1_5 SHA-256 signature of the message.
  [[nodiscard]] Bytes SignSha256(ByteSpan message) const;
  [[nodiscard]] RsaPublicParameters PublicParameters() const;

  // The key as an unencrypted PKCS#8 PEM block: a secret, for a file only its owner reads.
  [[nodiscard]] std::string ToPrivatePem() const;
  // The public half as a "PUBLIC KEY" (SubjectPublicKeyInfo) PEM block, for its readers.
  [[nodiscard]] std::string ToPublicPem() const;
  // d, unsigned big-endian: a secret.
  [[nodiscard]] Bytes PrivateExponent() const;
  // m^d mod n for an unsigned big-endian m below n (ArgumentOutOfRangeError otherwise): the raw
  // value whose public power m^e mod n gives m back.
  [[nodiscard]] Bytes PrivatePower(ByteSpan m) const;

 private:
  explicit RsaPrivateKey(std::shared_ptr<RsaPublicKey::Key> key) : key_(std::move(key)) {}
  std::shared_ptr<RsaPublicKey::Key> key_;
};

// base ^ exponent mod modulus over unsigned big-endian integers; the result is big-endian without
// leading zero bytes (empty for 0). A zero modulus raises ArgumentError.
[[nodiscard]] Bytes ModPow(ByteSpan base, ByteSpan exponent, ByteSpan modulus);
// A non-negative decimal integer as unsigned big-endian bytes (empty for 0); FormatError otherwise.
[[nodiscard]] Bytes DecimalToBigEndian(std::string_view decimal);
// An unsigned big-endian integer as its decimal text ("0" for the empty or all-zero form).
[[nodiscard]] std::string BigEndianToDecimal(ByteSpan big_endian);

}  // namespace engine
