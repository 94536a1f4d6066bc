/*
 * Converts between UTF-8, UTF-16LE and hexadecimal, copies and clears byte ranges, and computes
 * SHA-256 and file MD5 digests. StringifyUTF8 and ToUTF16LE share the decoder DecodeUtf8, which
 * hands code points to a callback, so both treat malformed input alike. Hashing a text goes
 * through ToUTF16LE, so the digest is that of its 16-bit units and not of its UTF-8 bytes.
 */
#include "content/crypto/BinaryUtil.h"

#include <array>

#include "engine/Errors.h"
#include "engine/crypto/Digest.h"
#include "engine/io/FileStream.h"
#include "engine/text/Utf8.h"

namespace vemlo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8, replacing each maximal malformed subsequence by one U+FFFD (the Unicode
// recommendation, which the common platform decoders follow).
template <class Emit>
void DecodeUtf8(engine::ByteSpan s, Emit&& emit) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      emit(static_cast<char32_t>(b));
      ++i;
      continue;
    }
    const auto lead = engine::utf8::LeadOf(b);
    // No sequence can begin with this byte, for example a stray 0x80. Skipping just one byte lets
    // decoding resume at the next.
    if (lead.length == 0) {
      emit(kReplacement);
      ++i;
      continue;
    }
    char32_t cp = lead.bits;
    std::size_t j = 1;
    for (; j < lead.length && i + j < n; ++j) {
      const std::uint8_t c = s[i + j];
      // The byte that breaks a sequence is not consumed: E2 82 41 gives one U+FFFD for the first
      // two bytes, and then 41 is decoded as the letter A.
      if (!engine::utf8::Continues(lead, j, c)) break;
      // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
      // 0x20AC.
      cp = (cp << 6) | (c & 0x3F);
    }
    emit(j == lead.length ? cp : kReplacement);
    i += j;
  }
}

}  // namespace

engine::Bytes BinaryUtil::ToUTF8(std::string_view text) { return engine::ToBytes(text); }

std::size_t BinaryUtil::UTF8SequenceLength(engine::ByteSpan bytes) noexcept {
  // SequenceAt also delivers the code point, which is not needed here.
  char32_t code = 0;
  return engine::utf8::SequenceAt(bytes.data(), bytes.size(), code);
}

void BinaryUtil::AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC gives E2 82 AC: the top four bits go into the lead byte, then six bits into each of
    // the other two.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string BinaryUtil::StringifyUTF8(engine::ByteSpan bytes) {
  std::string out;
  // A first estimate: a malformed byte grows to the three bytes of U+FFFD, so the text may become
  // longer than this.
  out.reserve(bytes.size());
  DecodeUtf8(bytes, [&out](char32_t cp) { AppendUTF8(out, cp); });
  return out;
}

engine::Bytes BinaryUtil::ToUTF16LE(std::string_view text) {
  engine::Bytes out;
  // This is enough for any input: a single byte yields at most one unit, and a four-byte sequence
  // yields two units, which are four bytes.
  out.reserve(text.size() * 2);
  const auto unit = [&out](char32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  DecodeUtf8(engine::AsBytes(text), [&unit](char32_t cp) {
    if (cp < 0x10000) {
      unit(cp);
    } else {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and whose lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    }
  });
  return out;
}

engine::Bytes BinaryUtil::GetRange(engine::ByteSpan bytes, std::int32_t start, std::int32_t count) {
  // The signs are tested before the casts, which would turn a negative number into a huge one.
  // Adding as size_t keeps two large values from overflowing a 32-bit int.
  if (start < 0 || count < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(count) > bytes.size())
    throw engine::ArgumentError("The range lies outside the bytes.");
  const auto piece = bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
  return {piece.begin(), piece.end()};
}

void BinaryUtil::ZeroMemory(engine::Bytes& array, std::int32_t start, std::int32_t count) {
  // Here count is an end position, not a length: start 2 and count 5 clear positions 2, 3 and 4.
  // An end at or before start clears nothing.
  const std::int64_t end = count == -1 ? static_cast<std::int64_t>(array.size()) : count;
  if (start < 0 || end > static_cast<std::int64_t>(array.size()))
    throw engine::ArgumentOutOfRangeError("The range lies outside the array.");
  for (std::int64_t i = start; i < end; ++i) array[static_cast<std::size_t>(i)] = 0;
}

std::string BinaryUtil::ToHex(engine::ByteSpan bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    // The high half of the byte comes first, so 0xAF becomes "af".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

engine::Bytes BinaryUtil::ToSha256(std::string_view text) { return engine::Sha256(ToUTF16LE(text)); }

engine::Bytes BinaryUtil::ToSha256(engine::ByteSpan bytes) { return engine::Sha256(bytes); }

engine::Bytes HashUtil::GetFileMD5(const std::string& path) {
  const auto file = engine::FileStream::OpenContent(path);
  engine::Digest md5(engine::DigestAlgorithm::Md5);
  // The file passes through this buffer piece by piece, so memory use does not grow with its size.
  // A short read is harmless, as the loop ends only when Read returns 0.
  std::array<std::uint8_t, 65536> buffer;
  while (const auto n = file->Read(buffer)) md5.Update(engine::ByteSpan(buffer.data(), n));
  return md5.Final();
}

}  // namespace vemlo
