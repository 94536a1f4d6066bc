#include "engine/io/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/io/IoErrors.h"

namespace engine {

std::unique_ptr<Stream> FileSystem::OpenStream(const std::string& path, FileMode mode, FileAccess access) const {
  return std::make_unique<FileStream>(path, mode, access);
}

void FileSystem::Replace(const std::string& from, const std::string& to) const {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw IoError("cannot put '" + from + "' in the place of '" + to + "': " + std::strerror(errno));
}

void FileSystem::FlushFolder(const std::string& folder) const {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (result != 0 && error != EINVAL && error != ENOTSUP)
    throw IoError("cannot flush the folder '" + folder + "': " + std::strerror(error));
}

void FileSystem::WriteWholeFile(const std::string& path, ByteSpan bytes) const {
  // A name of its own per write, so two writes of one file from this process never share one,
  // and CreateNew so a link planted at the name is refused rather than written through.
  static std::atomic<unsigned> writes{0};
  const std::string beside = path + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(++writes);
  bool made = false;
  try {
    {
      const auto stream = OpenStream(beside, FileMode::CreateNew, FileAccess::Write);
      made = true;
      stream->Write(bytes);
      stream->FlushToDisk();
    }
    Replace(beside, path);
  } catch (const std::exception& error) {
    if (made) {
      std::error_code ignored;
      std::filesystem::remove(beside, ignored);
    }
    throw IoError("cannot write the file '" + path + "': " + error.what());
  }
  try {
    FlushFolder(std::filesystem::path(path).parent_path().string());
  } catch (const std::exception& error) {
    throw IoError("the file '" + path + "' is in place, but may not outlast a power loss: " + error.what());
  }
}

const FileSystem& FileSystem::Local() {
  static const FileSystem local;
  return local;
}

}  // namespace engine
