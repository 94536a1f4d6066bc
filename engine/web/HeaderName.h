#pragma once
// HTTP header names compare without regard to case ("Content-Range" is "content-range").

#include <algorithm>
#include <cctype>
#include <string_view>

namespace engine {

[[nodiscard]] inline bool SameHeaderName(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace engine
