/*
 * Builds the quote in one forward pass. Each round consumes one ASCII byte, one whole UTF-8
 * sequence or one malformed byte, and counts it as one character however long its escape is.
 */
#include "engine/LogQuote.h"

#include <cstdint>

#include "engine/text/JsonEscape.h"
#include "engine/text/Utf8.h"

namespace engine {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, std::uint32_t code) {
  out += "\\u";
  // Four hex digits, highest first: 0x202E gives 2, 0, 2, e. That is enough for every code
  // SteersDisplay picks, as all fit in 16 bits.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xFu];
}

// Characters outside ASCII that a terminal acts on or that reorder what a reader sees.
bool SteersDisplay(std::uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

void AppendQuoteForLog(std::string& out, std::string_view text, std::size_t max_characters) {
  out += '"';
  std::size_t at = 0;
  for (std::size_t shown = 0; at < text.size() && shown < max_characters; ++shown) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      ++at;
      // JSON allows a raw 0x7F, though it is a control character, so it is tested separately.
      if (JsonEscapes(c) || c == 0x7F) AppendJsonEscape(out, c);
      else out += static_cast<char>(c);
      continue;
    }
    char32_t code = 0;
    const std::size_t length = utf8::SequenceAt(reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at, code);
    if (length == 0) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xFu];
      // Skips just the bad byte, so decoding picks up again at the very next one.
      ++at;
    } else {
      if (SteersDisplay(code)) AppendUnicodeEscape(out, code);
      else out.append(text.substr(at, length));
      at += length;
    }
  }
  out += '"';
  // Bytes remain only when the limit stopped the loop; a text of exactly `max_characters` gets no
  // suffix.
  if (at < text.size()) {
    out += "... (";
    out += std::to_string(text.size());
    out += " bytes)";
  }
}

std::string QuoteForLog(std::string_view text, std::size_t max_characters) {
  std::string out;
  AppendQuoteForLog(out, text, max_characters);
  return out;
}

}  // namespace engine
