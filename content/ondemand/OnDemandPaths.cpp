/*
 * Maps a catalog name to a file path or a URL, with SafeJoin as the gate for both.
 */
#include "content/ondemand/OnDemandPaths.h"

#include "engine/io/HostFolders.h"

namespace vemlo {

std::string OnDemandPaths::Join(const std::string& folder, const std::string& name) { return engine::SafeJoin(folder, name); }

std::string OnDemandPaths::Url(const std::string& baseUrl, const std::string& name) {
  (void)engine::SafeJoin("folder", name);  // the same rules as a file name: no "..", no control characters
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = baseUrl;
  for (const char c : name) {
    // Made unsigned first: a byte above 127 in a signed char would give a negative index into
    // kHex.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
        c == '/') {
      url += c;
    } else {
      // A space, 0x20, becomes %20; a multi-byte UTF-8 character gets one escape per byte.
      url += '%';
      url += kHex[b >> 4];
      url += kHex[b & 15];
    }
  }
  return url;
}

}  // namespace vemlo
