/*
 * Moves a finished file over a destination, flushes a folder's entries, and works out the
 * permissions of a new file. PutInPlace sets the mode and tries a plain rename; only across file
 * systems does CopyInPlace write a flushed copy beside the destination and rename that. Neither
 * flushes the folder, which is a separate call to FlushFolderAt.
 */
#include "engine/io/FilePlacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/io/IoErrors.h"
#include "engine/io/SystemCalls.h"

namespace engine::internal {
namespace {

// A copy of the file open as `in` beside `destination`, flushed, then renamed over it.
void CopyInPlace(int in, const std::string& source, const std::string& destination, mode_t mode) {
  // The same folder keeps the final rename within one file system. mkstemp writes the chosen name
  // over the X's.
  std::string beside = destination + ".replace-XXXXXX";
  const int out = ::mkstemp(beside.data());
  if (out < 0) ThrowErrno("A copy beside '" + destination + "' cannot be made", errno);
  const auto give_up = [&](const std::string& what, int error) {
    ::close(out);
    ::unlink(beside.c_str());
    ThrowErrno(what, error);
  };
  std::uint8_t buffer[1 << 16];
  for (off_t offset = 0;;) {
    // pread counts its own offset, so the copy starts at byte 0 wherever the descriptor stands.
    const ssize_t got = ::pread(in, buffer, sizeof buffer, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      give_up("'" + source + "' cannot be read", errno);
    }
    if (got == 0) break;
    offset += got;
    // write may take less than asked: 40000 of 65536 bytes leaves 25536 for the next round.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        give_up("The copy beside '" + destination + "' cannot be written", errno);
      }
      done += put;
    }
  }
  if (::fchmod(out, mode) != 0) give_up("The copy beside '" + destination + "' cannot be given its permissions", errno);
  // Flushed before the rename, so the destination name does not come to stand for data not yet on
  // disk.
  if (::fsync(out) != 0) give_up("The copy beside '" + destination + "' cannot be flushed", errno);
  // give_up would close the descriptor a second time, so this failure cleans up by itself.
  if (::close(out) != 0) {
    const int error = errno;
    ::unlink(beside.c_str());
    ThrowErrno("The copy beside '" + destination + "' cannot be closed", error);
  }
  if (::rename(beside.c_str(), destination.c_str()) != 0) {
    const int error = errno;
    ::unlink(beside.c_str());
    ThrowErrno("'" + destination + "' cannot be replaced", error);
  }
  ::unlink(source.c_str());  // the destination is whole; a source left behind harms nothing
}

}  // namespace

// `fd` must be open for reading on `source`, because the fallback copies from it; it stays open.
void PutInPlace(int fd, const std::string& source, const std::string& destination, std::optional<mode_t> mode) {
  struct stat own {};
  if (::fstat(fd, &own) != 0) ThrowErrno("'" + source + "' cannot be examined", errno);
  const mode_t before = own.st_mode & 07777;
  const bool change = mode && *mode != before;
  if (change && ::fchmod(fd, *mode) != 0) ThrowErrno("'" + source + "' cannot be given its permissions", errno);
  if (::rename(source.c_str(), destination.c_str()) == 0) return;
  const int error = errno;
  // Puts the old permissions back after a failed rename; the error was saved first, as this call
  // may change errno.
  if (change) ::fchmod(fd, before);
  if (error != EXDEV) ThrowErrno("'" + destination + "' cannot be replaced by '" + source + "'", error);
  CopyInPlace(fd, source, destination, mode.value_or(before));
}

void FlushFolderAt(const std::string& folder) {
  int fd;
  do {
    fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;  // nothing this process may open holds names it could lose

  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot flush a folder and answer with these two errors, which are let pass.
  if (result != 0 && error != EINVAL && error != ENOTSUP) ThrowErrno("The folder '" + folder + "' cannot be flushed", error);
}

mode_t NewFileMode() {
  // Read, not set and put back: umask() changes the whole process, under other threads' feet.
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      // The value is octal: 0022 leaves 0644 as it is, 0077 gives 0600. If it cannot be read, 022
      // stands.
      mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    } catch (const std::exception&) {
    }
    break;
  }
  return 0644 & ~mask;
}

}  // namespace engine::internal
