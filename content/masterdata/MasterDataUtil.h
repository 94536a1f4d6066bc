#pragma once
// The small pure steps of master data: the RSA step that turns a hash file's CP into the catalog
// key, the data key of the catalog's three texts, and the row splitter.

#include <optional>
#include <string>
#include <string_view>

#include "content/store/StringPair.h"
#include "engine/crypto/Rsa.h"
#include "engine/io/Bytes.h"

namespace vemlo {

class MasterDataUtil {
 public:
  static constexpr std::size_t KEY_SIZE = 32;

  // m := CP^e mod n, with CP a non-negative decimal integer (FormatError for anything else: a
  // sign, spaces, trailing text) and e, n the key's unsigned big-endian numbers. The result is m's
  // minimal little-endian two's-complement form: least significant byte first, with one extra 00
  // byte when the top bit of the last byte would otherwise be set ({00} for 0). An absent CP is an
  // ArgumentNullError naming "cipherData"; one with more digits (leading zeros aside) than the
  // modulus has is a FormatError before it is converted.
  [[nodiscard]] static engine::Bytes RSAPublicKeyDecryption(const engine::RsaPublicParameters& key,
                                                            const std::optional<std::string>& cipherData);
  // The catalog key of that form: its first 32 bytes in reverse order (m's 32 least significant
  // bytes, most significant first). A form shorter than 32 bytes (m below 2^247) raises
  // MasterDataError.
  [[nodiscard]] static engine::Bytes CatalogKey(engine::ByteSpan decryptedCP);

  // HMAC-SHA256 under the key HMAC-SHA256(K3, K1) of the message HMAC-SHA256(K2, K1), each text
  // taken as its UTF-8 bytes: the 32-byte key of the data files.
  [[nodiscard]] static engine::Bytes PasswordMakeLogic(std::string_view k1, std::string_view k2, std::string_view k3);
  // HMAC-SHA256 of the message under the key.
  [[nodiscard]] static engine::Bytes makeHMAC(engine::ByteSpan message, engine::ByteSpan key);

  // The one naming rule of the builder and the client: whether a name (a namespace, a hash, a
  // repository or branch folder) can be one segment of a server URL as it is, with no escapes:
  // 1 to 200 bytes of ASCII letters, digits and - . _ ~ ! $ & ' ( ) * + ; = @, and not "." or
  // "..". No comma: a row key is cut at its first one, so a namespace with a comma could not name
  // its own rows. The builder refuses other names and the client refuses to fetch them.
  static constexpr std::size_t MAX_NAME_LENGTH = 200;
  [[nodiscard]] static bool IsFetchableName(std::string_view name) noexcept;

  // Splits the text at its first delimiter: Key is what comes before it, Value everything after
  // (further delimiters included); without a delimiter, the whole text and "".
  [[nodiscard]] static StringPair Split2(std::string_view text, char delimiter);
};

}  // namespace vemlo
