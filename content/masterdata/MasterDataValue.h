#pragma once
// How a stored row text becomes a T for the typed getters:
//   std::string            the text as it is
//   bool                   "true" or "false" (any letter case), "1" or "0"
//   integers               the whole text in decimal, an optional "-" for signed types; a number
//                          that does not fit the type is an OverflowError
//   float, double          the whole text as a decimal or exponent form ("1.5", "-2e3")
//   anything else          the text as JSON, read through the type's from_json, within the
//                          content limits (ContentLimits.h)
// Anything else (spaces, trailing text, an empty text for numbers) is a FormatError that names the
// type but not the text (row values may be secrets); a JSON text past a content limit is a
// FormatError naming the limit and the byte where it was passed.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "content/store/KeyValueLocatorUtil.h"
#include "engine/ContentJson.h"
#include "engine/Errors.h"
#include "engine/TypeName.h"

namespace vemlo {

class MasterDataValue {
 public:
  template <class T>
  [[nodiscard]] static T Parse(std::string_view text) {
    if constexpr (std::is_same_v<T, std::string>) {
      return std::string(text);
    } else if constexpr (std::is_same_v<T, bool>) {
      if (text == "1") return true;
      if (text == "0") return false;
      if (EqualsIgnoringCase(text, "true")) return true;
      if (EqualsIgnoringCase(text, "false")) return false;
      throw Refused<T>();
    } else if constexpr (std::is_arithmetic_v<T>) {
      T value{};
      const auto* end = text.data() + text.size();
      const auto [at, error] = std::from_chars(text.data(), end, value);
      if (error == std::errc::result_out_of_range) throw OverflowError("a stored number does not fit " + engine::TypeNameOf(typeid(T)));
      if (error != std::errc() || at != end || text.empty()) throw Refused<T>();
      return value;
    } else {
      try {
        return engine::ParseContentJsonKeepingParserErrors<nlohmann::json>(text, "a stored master-data text").template get<T>();
      } catch (const nlohmann::json::exception&) {
        throw Refused<T>();
      }
    }
  }

 private:
  static bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }
  template <class T>
  static engine::FormatError Refused() {
    return engine::FormatError("a stored master-data text is not a " + engine::TypeNameOf(typeid(T)));
  }
};

}  // namespace vemlo
