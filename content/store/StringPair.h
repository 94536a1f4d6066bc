#pragma once
// A pair of texts, stored as the JSON object {"Key": ..., "Value": ...}.

#include <nlohmann/json.hpp>
#include <string>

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
void from_json(const nlohmann::ordered_json& json, StringPair& pair);

}  // namespace vemlo
