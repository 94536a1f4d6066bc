#include "content/store/StringPair.h"

namespace vemlo {
namespace {

std::string TextMember(const nlohmann::ordered_json& json, const char* name) {
  const auto it = json.find(name);
  if (it == json.end() || it->is_null()) return {};
  return it->get<std::string>();
}

// Whether the text is UTF-8 as the JSON library reads it: no overlong forms, no surrogates,
// nothing past U+10FFFF, no sequence cut short.
bool IsUtf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += length;
  }
  return true;
}

// A JSON string as the library escapes it: quote, backslash and the control characters (the
// short forms where JSON has them, \u00xx with lower-case digits otherwise), nothing else.
void AppendQuoted(std::string_view text, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

}  // namespace

void AppendJsonText(const StringPair& pair, std::string& out) { AppendJsonText(pair.Key, pair.Value, out); }

void AppendJsonText(std::string_view key, std::string_view value, std::string& out) {
  if (!IsUtf8(key) || !IsUtf8(value)) {
    const nlohmann::ordered_json json = StringPair(std::string(key), std::string(value));
    out += json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return;
  }
  out += "{\"Key\":";
  AppendQuoted(key, out);
  out += ",\"Value\":";
  AppendQuoted(value, out);
  out += '}';
}

void to_json(nlohmann::ordered_json& json, const StringPair& pair) {
  json = nlohmann::ordered_json{{"Key", pair.Key}, {"Value", pair.Value}};
}

void from_json(const nlohmann::ordered_json& json, StringPair& pair) {
  if (!json.is_object()) throw nlohmann::ordered_json::type_error::create(302, "a StringPair is a JSON object", &json);
  pair.Key = TextMember(json, "Key");
  pair.Value = TextMember(json, "Value");
}

}  // namespace vemlo
