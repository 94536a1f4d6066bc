#include "content/store/StringPair.h"

namespace vemlo {
namespace {

std::string TextMember(const nlohmann::ordered_json& json, const char* name) {
  const auto it = json.find(name);
  if (it == json.end() || it->is_null()) return {};
  return it->get<std::string>();
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const StringPair& pair) {
  json = nlohmann::ordered_json{{"Key", pair.Key}, {"Value", pair.Value}};
}

void from_json(const nlohmann::ordered_json& json, StringPair& pair) {
  if (!json.is_object()) throw nlohmann::ordered_json::type_error::create(302, "a StringPair is a JSON object", &json);
  pair.Key = TextMember(json, "Key");
  pair.Value = TextMember(json, "Value");
}

}  // namespace vemlo
