#pragma once
// The build information packaged with the app ("build_info.bytes"): the version of the on-demand
// content built with it, which names the hash file to fetch.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/io/Bytes.h"

namespace vemlo {

struct BuildInfo {
  static constexpr std::string_view BUILD_INFO_FILENAME = "build_info.bytes";

  std::string bundleVersion;  // may be empty
  std::string buildTime;      // stored, never read

  // "hash_" + app version + "_" + bundleVersion + ".txt", or the latest form without a bundle
  // version. The app version is the host's (HostFolders::ApplicationVersion) unless given.
  [[nodiscard]] std::string GenerateHashFileName() const;
  [[nodiscard]] std::string GenerateHashFileName(std::string_view applicationVersion) const;
  // "hash_" + app version + ".txt".
  [[nodiscard]] std::string GenerateLatestHashFileName() const;
  [[nodiscard]] std::string GenerateLatestHashFileName(std::string_view applicationVersion) const;

  // The record in a packaged file's bytes: none gives the empty record; otherwise UTF-8 JSON of one
  // object whose missing or null members read as empty. FormatError when it is not such JSON, or
  // is past the content limits (ContentLimits.h).
  [[nodiscard]] static BuildInfo FromBytes(const std::optional<engine::Bytes>& bytes);
  // The same for a packaged-file read's result (null: the file is missing).
  [[nodiscard]] static BuildInfo FromBytes(const std::shared_ptr<const engine::Bytes>& bytes);

  friend bool operator==(const BuildInfo&, const BuildInfo&) = default;

 private:
  [[nodiscard]] static BuildInfo FromText(engine::ByteSpan bytes);
};

}  // namespace vemlo
