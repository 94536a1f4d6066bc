#pragma once
// An RSA key pair whose numbers are all reachable: what a tool that makes raw RSA values (m^d mod n)
// for a public-key holder to undo needs, beside the PEM texts that carry the pair between runs and
// the public half to its readers. Also decimal texts of big integers, the form such values often
// travel in.

#include <memory>
#include <string>
#include <string_view>

#include "engine/crypto/Rsa.h"
#include "engine/io/Bytes.h"

namespace engine {

class RsaKeyPair {
 public:
  // A new pair of `bits` bits (at least 1024; ArgumentOutOfRangeError otherwise), exponent 65537.
  [[nodiscard]] static RsaKeyPair Generate(int bits = 2048);
  // A PKCS#8 "PRIVATE KEY" PEM block (unencrypted), as ToPrivatePem writes it. CryptoError when
  // the text is no RSA private key; the text never appears in the message.
  [[nodiscard]] static RsaKeyPair FromPrivatePem(std::string_view pem);

  // The private key as an unencrypted PKCS#8 PEM block: a secret, for a file only its owner reads.
  [[nodiscard]] std::string ToPrivatePem() const;
  // The public key as a "PUBLIC KEY" (SubjectPublicKeyInfo) PEM block.
  [[nodiscard]] std::string ToPublicPem() const;

  [[nodiscard]] RsaPublicParameters PublicParameters() const;
  // d, unsigned big-endian: a secret.
  [[nodiscard]] Bytes PrivateExponent() const;
  // m^d mod n for an unsigned big-endian m below n (ArgumentOutOfRangeError otherwise): the value
  // whose public power m^e mod n gives m back.
  [[nodiscard]] Bytes PrivatePower(ByteSpan m) const;

  struct Key;

 private:
  explicit RsaKeyPair(std::shared_ptr<Key> key) : key_(std::move(key)) {}
  std::shared_ptr<Key> key_;
};

// An unsigned big-endian integer as its decimal text ("0" for the empty or all-zero form).
[[nodiscard]] std::string BigEndianToDecimal(ByteSpan big_endian);

}  // namespace engine
