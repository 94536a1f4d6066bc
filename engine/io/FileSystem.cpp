#include "engine/io/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/io/IoErrors.h"

namespace engine {

std::unique_ptr<Stream> FileSystem::OpenStream(const std::string& path, FileMode mode, FileAccess access) const {
  return std::make_unique<FileStream>(path, mode, access);
}

void FileSystem::Replace(const std::string& from, const std::string& to) const {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw IoError("cannot put '" + from + "' in the place of '" + to + "': " + std::strerror(errno));
}

const FileSystem& FileSystem::Local() {
  static const FileSystem local;
  return local;
}

}  // namespace engine
