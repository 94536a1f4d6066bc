/*
 * Holds a few process-wide host settings and does the path and folder work around placing files.
 * The settings live in one object, filled on first use, which the HostFolders accessors reach
 * through Read and Write under a single mutex. The free functions share no state with them: they
 * join names under a folder, make or check a private folder, and put a finished file over another,
 * flushing contents first and the folder last.
 */
#include "engine/io/HostFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include "engine/Errors.h"
#include "engine/LogQuote.h"
#include "engine/io/FilePlacement.h"
#include "engine/io/IoErrors.h"
#include "engine/io/SystemCalls.h"

namespace engine {
namespace {

using internal::Retrying;
using internal::ThrowErrno;

struct Settings {
  std::string packaged;
  std::string temporary;
  std::string version;
};

// The temporary folder is looked up without throwing, and a failed lookup falls back to /tmp. The
// effective user id ends the cache folder's name, so user 1000 gets one ending in -1000.
Settings Defaults() {
  std::error_code error;
  auto temp = std::filesystem::temp_directory_path(error);
  if (error) temp = "/tmp";
  // Per user: a folder shared by every user of the machine could be made first by any of them.
  return {"packaged", (temp / ("vemlo-cache-" + std::to_string(::geteuid()))).string(), "1.0.0"};
}

std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a reference to the shared object, so hold SettingsMutex for as long as it is used.
Settings& Current() {
  static Settings settings = Defaults();
  return settings;
}

// The member pointer picks the field. The result is copied while the lock is held, so a later
// Write cannot change it under the caller.
std::string Read(std::string Settings::*field) {
  std::lock_guard lock(SettingsMutex());
  return Current().*field;
}

void Write(std::string Settings::*field, std::string value) {
  std::lock_guard lock(SettingsMutex());
  Current().*field = std::move(value);
}

}  // namespace

std::string HostFolders::PackagedFolder() { return Read(&Settings::packaged); }
void HostFolders::SetPackagedFolder(std::string folder) { Write(&Settings::packaged, std::move(folder)); }
std::string HostFolders::TemporaryCacheFolder() { return Read(&Settings::temporary); }
void HostFolders::SetTemporaryCacheFolder(std::string folder) { Write(&Settings::temporary, std::move(folder)); }
std::string HostFolders::ApplicationVersion() { return Read(&Settings::version); }
void HostFolders::SetApplicationVersion(std::string version) { Write(&Settings::version, std::move(version)); }

void HostFolders::ResetForTests() {
  std::lock_guard lock(SettingsMutex());
  // Works the defaults out again, so a changed temporary folder in the environment is picked up.
  Current() = Defaults();
}

bool IsUrl(const std::string& folder) { return folder.find("://") != std::string::npos; }

std::string SafeJoin(const std::string& folder, const std::string& relative) {
  if (relative.empty()) throw ArgumentError("The relative name is empty.");
  // Unsigned, because with a signed char the bytes of UTF-8 letters would be negative and fall
  // below 0x20.
  for (const unsigned char c : relative) {
    if (c < 0x20 || c == 0x7F) throw ArgumentError("The relative name holds a control character.");
    if (c == '\\') throw ArgumentError("The relative name holds a backslash.");
  }
  if (relative.front() == '/' || relative.find(':') != std::string::npos)
    throw ArgumentError("The relative name " + QuoteForLog(relative) + " is not relative.");
  // In a URL '?' and '#' end the path, and '%' could spell ".." as %2e%2e, which the segment check
  // below would not see.
  if (IsUrl(folder) && relative.find_first_of("?#%") != std::string::npos)
    throw ArgumentError("The relative name " + QuoteForLog(relative) + " holds '?', '#' or '%', which a URL would not keep inside its folder.");
  std::string_view rest = relative;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto segment = rest.substr(0, slash);
    // Whole segments are compared: "a/../b" is refused at its second one, while "a..b" passes.
    if (segment == "..") throw ArgumentError("The relative name " + QuoteForLog(relative) + " leaves its folder.");
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (folder.empty()) return relative;
  // Both "pack" and "pack/" joined with "a/b" give "pack/a/b".
  return folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

std::string EnsurePrivateFolder(const std::string& folder) {
  if (folder.empty()) throw ArgumentError("A private folder needs a path.");
  struct stat info {};
  // lstat, not stat, so that a link at the name shows up as a link and can be refused below.
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT) ThrowErrno("The private folder '" + folder + "' cannot be examined", errno);
    const std::filesystem::path path(folder);
    std::error_code error;
    // Parents get the default permissions; only the last folder is made with 0700.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (error) throw IoError("The folders above the private folder '" + folder + "' cannot be made: " + error.message());
    // EEXIST is let through because another process may have made the folder since the first
    // lstat. The second lstat then puts whatever is there through the same checks as an older
    // folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno("The private folder '" + folder + "' cannot be made", errno);
    if (::lstat(folder.c_str(), &info) != 0) ThrowErrno("The private folder '" + folder + "' cannot be examined", errno);
  }
  if (S_ISLNK(info.st_mode)) throw IoError("The private folder '" + folder + "' is a symbolic link; it was refused.");
  if (!S_ISDIR(info.st_mode)) throw IoError("The private folder '" + folder + "' is not a folder.");
  if (info.st_uid != ::geteuid())
    throw IoError("The private folder '" + folder + "' belongs to another user (" + std::to_string(info.st_uid) + "); it was refused.");
  // Only write access for others is refused, and nothing is narrowed: 0755 passes, 0775 does not.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) throw IoError("The private folder '" + folder + "' is writable by other users; it was refused.");
  return folder;
}

void ReplaceFileAtomically(const std::string& source, const std::string& destination) {
  if (source.empty() || destination.empty()) throw ArgumentError("Replacing a file needs a source and a destination path.");
  const std::filesystem::path target(destination);
  if (target.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) throw IoError("The folder of '" + destination + "' cannot be made: " + error.message());
  }
  const int fd = Retrying([&] { return ::open(source.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) ThrowErrno("'" + destination + "' cannot be replaced by '" + source + "'", errno);
  try {
    // Contents must reach the disk before the rename; otherwise a power loss could leave the
    // destination's name on an empty or partial file.
    if (Retrying([&] { return ::fsync(fd); }) != 0) ThrowErrno("'" + source + "' cannot be flushed", errno);
    // Without a mode the result carries the source's permissions, not those of the file it
    // replaces.
    internal::PutInPlace(fd, source, destination, std::nullopt);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  // Comes after the rename, since it is the rename that has to last. An error thrown here leaves
  // the new file in place already. A bare name such as "data.bin" has no parent, so the working
  // folder is flushed.
  internal::FlushFolderAt(target.has_parent_path() ? target.parent_path().string() : std::string("."));
}

}  // namespace engine
