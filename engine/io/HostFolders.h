#pragma once
// Where the host keeps what the framework reads and writes: the packaged read-only folder (a path,
// or a URL on platforms that reach their packaged files through one), the temporary cache folder,
// and the installed application's version text. The host sets them at start-up; framework code
// reads them from any thread.

#include <string>

namespace engine {

class HostFolders {
 public:
  // Defaults: "packaged" (beside the working folder), the system temporary folder's "vemlo-cache",
  // and "1.0.0".
  [[nodiscard]] static std::string PackagedFolder();
  static void SetPackagedFolder(std::string folder);
  [[nodiscard]] static std::string TemporaryCacheFolder();
  static void SetTemporaryCacheFolder(std::string folder);
  [[nodiscard]] static std::string ApplicationVersion();
  static void SetApplicationVersion(std::string version);

  // Back to the defaults (test fixtures).
  static void ResetForTests();
};

// Joins a folder (a path or a URL) and a relative name with "/". The name must stay inside the
// folder: an empty or absolute name, a ".." segment, a backslash, a colon (drive or scheme forms)
// or a control character raises ArgumentError, because names often come from downloaded content.
[[nodiscard]] std::string SafeJoin(const std::string& folder, const std::string& relative);

// Whether a folder text is a URL ("scheme://...") rather than a file-system path.
[[nodiscard]] bool IsUrl(const std::string& folder);

}  // namespace engine
