/*
 * Converts bytes to base64 text and back, with the same helpers for both alphabets. Encoding turns
 * three bytes into four symbols; decoding first strips the padding, then looks each symbol up in a
 * reverse table built once per alphabet. Text that breaks a rule raises FormatError, and no
 * partial result is returned.
 */
#include "engine/crypto/Base64.h"

#include <array>

#include "engine/Errors.h"

namespace engine {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Encode(ByteSpan data, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Bytes 1, 2, 3 make 0x010203, which splits into the 6-bit values 0, 16, 8 and 3: "AQID".
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const auto rest = data.size() - i;
  if (rest > 0) {
    // One byte left gives two symbols and two give three, with zeros filling the missing low bits.
    // The byte 255 gives the values 63 and 48, so "/w==" when padded.
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    if (rest == 2) v |= std::uint32_t{data[i + 1]} << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::array<std::int8_t, 256> Table(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  // The cast keeps characters above 127 from becoming negative indexes where char is signed.
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

// Decodes symbols without padding; `text` has had its padding removed.
Bytes DecodeSymbols(std::string_view text, const std::array<std::int8_t, 256>& table) {
  // A lone last symbol carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) throw FormatError("The base64 text has an impossible length.");
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (const char c : text) {
    const auto value = table[static_cast<unsigned char>(c)];
    if (value < 0) throw FormatError("The base64 text holds a character outside its alphabet.");
    // Fewer than 8 bits wait here between symbols, so the accumulator never holds more than 12.
    // For "/w" it reaches 4080 with 12 bits, gives out 4080 >> 4 = 255 and keeps 0.
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
      accumulator &= (1u << bits) - 1;
    }
  }
  // Without this test "/x==" would decode to 255 just as "/w==" does; its last symbol leaves a 1
  // behind.
  if (accumulator != 0) throw FormatError("The base64 text has non-zero unused bits.");
  return out;
}

std::string_view StripPadding(std::string_view text, bool required) {
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  // Optional padding must still be complete once any is present. At most two "=" are stripped, so
  // a third stays in the text and fails the table lookup.
  if (pad > 0 || required) {
    if (text.size() % 4 != 0) throw FormatError("The base64 text is not padded to a multiple of 4.");
    if (pad > 0 && (text.size() - pad) % 4 + pad != 4) throw FormatError("The base64 padding is wrong.");
  }
  return text.substr(0, text.size() - pad);
}

}  // namespace

std::string Base64Encode(ByteSpan data) { return Encode(data, kStandard, true); }
std::string Base64UrlEncode(ByteSpan data) { return Encode(data, kUrl, false); }

Bytes Base64Decode(std::string_view text) {
  static const auto table = Table(kStandard);
  return DecodeSymbols(StripPadding(text, true), table);
}

Bytes Base64UrlDecode(std::string_view text) {
  static const auto table = Table(kUrl);
  return DecodeSymbols(StripPadding(text, false), table);
}

}  // namespace engine
