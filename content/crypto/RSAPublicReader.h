#pragma once
// An RSA public key from a PEM SubjectPublicKeyInfo block, read with a small DER walker.

#include <string_view>

#include "engine/crypto/Rsa.h"
#include "engine/io/ByteReader.h"

namespace vemlo {

class RSAPublicReader {
 public:
  // FormatError on invalid base64, EndOfStreamError on data that ends early.
  [[nodiscard]] static engine::RsaPublicParameters Parse(std::string_view pem);
  [[nodiscard]] static engine::RsaPublicParameters CreateParameter(engine::ByteSpan der);
  // The content bytes of one DER element (tag not checked). A leading zero byte is skipped when
  // dropLeadingZero is set; a length of more than 4 length bytes raises ArgumentOutOfRangeError.
  [[nodiscard]] static engine::Bytes Read(engine::ByteReader& reader, bool dropLeadingZero);
};

}  // namespace vemlo
