#pragma once
// Constants and entry kinds shared by the on-demand catalog, manager and holders.

#include <cstdint>
#include <string_view>

namespace vemlo {

class OnDemandResource {
 public:
  static constexpr std::string_view ENCRYPTED_FILE_EXTENSION = ".enc";
  static constexpr std::string_view CACHED_FILE_EXTENSION = ".bin";
  static constexpr std::string_view LOCAL_CATALOG_FILENAME = "local_catalog.enc";
  static constexpr std::string_view DIR_PREFIX_WIN64 = "Win64";
  static constexpr std::string_view DIR_PREFIX_OSX = "OSX";
  static constexpr std::string_view DIR_PREFIX_Android = "Android";
  static constexpr std::string_view DIR_PREFIX_IOS = "iOS";

  // Base name of the packaged key file; the password appends "_key.bytes".
  [[nodiscard]] static constexpr std::string_view OnDemandResourcePasswordPath() noexcept { return "OnDemandResourceKey"; }

  // The kind of a catalog entry.
  enum class EntryType : std::int32_t {
    AssetBundle = 0,  // an engine asset bundle, stored encrypted
    Encrypted = 1,    // a raw file, stored encrypted
    Plain = 2,        // a raw file, stored as is
  };
  [[nodiscard]] static constexpr bool IsEncrypted(EntryType type) noexcept {
    return static_cast<std::int32_t>(type) < static_cast<std::int32_t>(EntryType::Plain);
  }
};

}  // namespace vemlo
