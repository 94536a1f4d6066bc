#pragma once
// Reads a file of the packaged read-only folder: a plain file read, or a web read when the folder
// is reached through a URL. This class holds the reading work itself; the task that runs it on a
// pool thread (plain read) or steps it on the main thread (web read) is built on top of it.

#include <optional>
#include <string>

#include "engine/io/Bytes.h"

namespace vemlo {

class PackagedFileReader {
 public:
  // A web read that has not finished by then ends without a result.
  static constexpr int WEB_READ_TIMEOUT_MS = 2000;

  // The packaged folder (HostFolders::PackagedFolder) joined with the relative path. A path that
  // would leave the folder (absolute, "..", control characters) raises ArgumentError.
  explicit PackagedFileReader(const std::string& relativePath);

  [[nodiscard]] const std::string& Path() const noexcept { return m_Path; }
  // Whether the folder is reached through a URL (the path contains "://").
  [[nodiscard]] bool IsWebRead() const noexcept;

  // The plain read: the whole file, or none when it does not exist. A read error of an existing
  // file raises.
  [[nodiscard]] std::optional<engine::Bytes> Execute() const;
  [[nodiscard]] static std::optional<engine::Bytes> ReadFile(const std::string& path);

  // What a finished web read yields: the body for a success status (2xx, or no HTTP status at all
  // from a local scheme), none for an error status or a transport error, so an error page is never
  // taken for the file's content.
  [[nodiscard]] static std::optional<engine::Bytes> WebReadResult(bool transportError, long status, engine::Bytes body);

 private:
  std::string m_Path;
};

}  // namespace vemlo
