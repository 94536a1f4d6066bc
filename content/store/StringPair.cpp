#include "content/store/StringPair.h"

#include "content/crypto/BinaryUtil.h"
#include "engine/text/JsonEscape.h"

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
  const auto bytes = engine::AsBytes(text);
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const auto length = BinaryUtil::UTF8SequenceLength(bytes.subspan(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// A JSON string as the library escapes it: quote, backslash and the control characters, nothing else.
void AppendQuoted(std::string_view text, std::string& out) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!engine::JsonEscapes(c)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    engine::AppendJsonEscape(out, c);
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
