#pragma once
// Where the host keeps what the framework reads and writes: the packaged read-only folder (a path,
// or a URL on platforms that reach their packaged files through one), the temporary cache folder,
// and the installed application's version text. The host sets them at start-up; framework code
// reads them from any thread. Also the file-system steps that partial and finished downloads need:
// a private folder, files opened without following links, and atomic replacement.
//
// Index: HostFolders (settings) · SafeJoin, IsUrl · EnsurePrivateFolder · PrivateFile ·
// ReplaceFileAtomically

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

// A file opened for reading and writing without following a symbolic link at its name, made
// owner-only when it is missing. Move-only; closing is the destructor's (or Close's) work. Every
// failure raises IoError naming the file.
class PrivateFile {
 public:
  [[nodiscard]] static PrivateFile Open(const std::string& path);

  PrivateFile(PrivateFile&& other) noexcept;
  PrivateFile& operator=(PrivateFile&& other) noexcept;
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  ~PrivateFile();

  [[nodiscard]] std::int64_t Length() const;
  // Cuts or extends the file to `length` and puts the write position at its end.
  void Resize(std::int64_t length);
  // Puts the write position at the end.
  void SeekToEnd();
  // Writes all of `data` at the write position (a short write is retried; a full disk raises).
  void Write(ByteSpan data);
  // Reads up to buffer.size() bytes at `offset`; fewer only at the end of the file.
  std::size_t ReadAt(std::int64_t offset, MutableByteSpan buffer) const;
  // Closes the file; a failure to close (a write the system could not complete) raises.
  void Close();

  [[nodiscard]] const std::string& Path() const noexcept { return path_; }

 private:
  PrivateFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  [[noreturn]] void Fail(const char* operation) const;

  std::string path_;
  int fd_ = -1;
  std::int64_t position_ = 0;
};

// Puts `source` in the place of `destination` in one step, so a reader sees the old file or the
// new one, never a mix: folders missing on the way to the destination are made, then the source is
// renamed over it; across file systems the source is first copied beside the destination and
// flushed to disk, the copy renamed over it, and the source removed. A failure raises IoError and
// leaves the destination as it was (a full disk is such a failure; nothing checks free space).
void ReplaceFileAtomically(const std::string& source, const std::string& destination);

}  // namespace engine
