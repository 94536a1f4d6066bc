#pragma once
// The escapes a JSON string needs for a quote, a backslash and the control characters: the short
// forms where JSON has them, \u00xx with lower-case digits otherwise (as the JSON library writes
// them, so stored texts stay byte for byte what they were).

#include <string>

namespace engine {

constexpr bool JsonEscapes(unsigned char c) noexcept { return c < 0x20 || c == '"' || c == '\\'; }

// Appends the escape of `c`, a character JsonEscapes says needs one; or \u00xx for any other.
inline void AppendJsonEscape(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u00";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
  }
}

}  // namespace engine
