#pragma once
// Conversions between texts, bytes, hexadecimal and SHA-256. Texts are UTF-8 in this code base;
// where a byte form is defined over 16-bit text units, the text is converted to UTF-16LE first.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/io/Bytes.h"

namespace vemlo {

class BinaryUtil {
 public:
  [[nodiscard]] static engine::Bytes ToUTF8(std::string_view text);
  // The text of UTF-8 bytes; each malformed sequence becomes U+FFFD.
  [[nodiscard]] static std::string StringifyUTF8(engine::ByteSpan bytes);
  // The UTF-16LE code units of a text, no byte-order mark; malformed UTF-8 becomes U+FFFD.
  [[nodiscard]] static engine::Bytes ToUTF16LE(std::string_view text);
  // The length (2 to 4) of the well-formed UTF-8 sequence of several bytes that `bytes` begins
  // with, as RFC 3629 allows them (no overlong form, no surrogate, nothing above U+10FFFF); 0 when
  // it begins with none (an ASCII byte included).
  [[nodiscard]] static std::size_t UTF8SequenceLength(engine::ByteSpan bytes) noexcept;
  // Appends the UTF-8 form of a code point (a scalar value: no surrogate, at most U+10FFFF).
  static void AppendUTF8(std::string& out, char32_t codePoint);
  // A copy of count bytes from position start; ArgumentError when that range is not inside.
  [[nodiscard]] static engine::Bytes GetRange(engine::ByteSpan bytes, std::int32_t start, std::int32_t count);
  // Zeroes positions start up to but not including position `count`; -1 stands for the length.
  static void ZeroMemory(engine::Bytes& array, std::int32_t start, std::int32_t count);
  // Two lower-case hexadecimal digits per byte.
  [[nodiscard]] static std::string ToHex(engine::ByteSpan bytes);
  // SHA-256 of the text's UTF-16LE code units.
  [[nodiscard]] static engine::Bytes ToSha256(std::string_view text);
  [[nodiscard]] static engine::Bytes ToSha256(engine::ByteSpan bytes);
};

// MD5 of files.
class HashUtil {
 public:
  // The MD5 of the file's content, streamed; FileNotFoundError when it is missing, IoError when it
  // is no regular file (FileStream::OpenContent: a FIFO is refused, never waited on).
  [[nodiscard]] static engine::Bytes GetFileMD5(const std::string& path);
};

}  // namespace vemlo
