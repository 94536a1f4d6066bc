#pragma once
// Where the host keeps what the framework reads and writes: the packaged read-only folder (a path,
// or a URL on platforms that reach their packaged files through one), the temporary cache folder,
// and the installed application's version text. The host sets them at start-up; framework code
// reads them from any thread. Also the file-system steps that partial and finished files need: a
// private folder and atomic replacement (a held partial file is FileSystem::OpenHeld's).
//
// Index: HostFolders (settings) · SafeJoin, IsUrl · EnsurePrivateFolder · ReplaceFileAtomically

#include <cstdint>
#include <string>

#include "engine/io/Bytes.h"

namespace engine {

class HostFolders {
 public:
  // Defaults: "packaged" (beside the working folder), the folder "vemlo-cache-<user id>" in the
  // system temporary folder (see EnsurePrivateFolder: it is made owner-only on first use, and
  // refused when someone else made it first), and "1.0.0".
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
// Joined to a URL, a name may not hold "?", "#" or "%" either: they would end the path early
// ("..?x" is a request one level up) or be decoded by the server into a parent step (".%2e").
[[nodiscard]] std::string SafeJoin(const std::string& folder, const std::string& relative);

// Whether a folder text is a URL ("scheme://...") rather than a file-system path.
[[nodiscard]] bool IsUrl(const std::string& folder);

// Makes a folder that only this user can use, for files no one else may read or plant: when it is
// missing it is made (with any missing parents) with owner-only rights. An existing one must be a
// real folder (a symbolic link is refused, even to a folder), owned by this user and writable by
// no one else; otherwise IoError says which. Returns the folder.
std::string EnsurePrivateFolder(const std::string& folder);

// Puts `source` in the place of `destination` in one step, so a reader sees the old file or the
// new one, never a mix, also after a power loss: folders missing on the way to the destination are
// made, the source is flushed to disk and renamed over it, and the destination's folder is
// flushed; across file systems the source is copied beside the destination and flushed, the copy
// renamed over it, and the source removed. A failure raises IoError and leaves the destination as
// it was (a full disk is such a failure; nothing checks free space), except that a failure to
// flush the folder comes after the rename.
void ReplaceFileAtomically(const std::string& source, const std::string& destination);

}  // namespace engine
