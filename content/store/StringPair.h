#pragma once
// A pair of texts, stored as the JSON object {"Key": ..., "Value": ...}.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vemlo {

struct StringPair {
  std::string Key;
  std::string Value;

  StringPair() = default;
  StringPair(std::string k, std::string v) : Key(std::move(k)), Value(std::move(v)) {}

  friend bool operator==(const StringPair&, const StringPair&) = default;
};

// Members in declaration order; a missing or null member reads as an empty text.
void to_json(nlohmann::ordered_json& json, const StringPair& pair);
// Appends the JSON text of the pair as the JSON library writes it (the stored form): written
// directly when both texts are UTF-8, by the library itself when not (it replaces what is not):
// a list of pairs stores one per item, and a JSON object for each costs more than the write.
void AppendJsonText(const StringPair& pair, std::string& out);
// The same text for a pair given as two views, without a StringPair in between.
void AppendJsonText(std::string_view key, std::string_view value, std::string& out);
void from_json(const nlohmann::ordered_json& json, StringPair& pair);

}  // namespace vemlo
