#pragma once
// Catalog names and hash texts become file paths and URL paths here, and only here: every path is
// joined with SafeJoin (a name may not leave its folder) and every URL segment is percent-encoded,
// so a downloaded catalog cannot point a cache file or a request anywhere else.

#include <string>

namespace vemlo {

class OnDemandPaths {
 public:
  // folder joined with name; ArgumentError for an unsafe name (see engine::SafeJoin).
  [[nodiscard]] static std::string Join(const std::string& folder, const std::string& name);
  // baseUrl (ending in "/") + name with each '/'-separated segment percent-encoded; ArgumentError
  // for a name that is unsafe as a path.
  [[nodiscard]] static std::string Url(const std::string& baseUrl, const std::string& name);
};

}  // namespace vemlo
