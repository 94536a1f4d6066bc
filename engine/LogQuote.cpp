#include "engine/LogQuote.h"

#include <cstdint>

namespace engine {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, std::uint32_t code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xFu];
}

// The length of the well-formed UTF-8 sequence at the start of `text` (no overlong forms, no
// surrogates, nothing past U+10FFFF) and its code point; 0 when the first byte starts none.
std::size_t DecodeUtf8(std::string_view text, std::uint32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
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
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) AppendUnicodeEscape(out, c);
          else out += static_cast<char>(c);
      }
      continue;
    }
    std::uint32_t code = 0;
    const std::size_t length = DecodeUtf8(text.substr(at), code);
    if (length == 0) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xFu];
      ++at;
    } else {
      if (SteersDisplay(code)) AppendUnicodeEscape(out, code);
      else out.append(text.substr(at, length));
      at += length;
    }
  }
  out += '"';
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
