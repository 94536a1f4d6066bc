#include "engine/ContentFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/io/IoErrors.h"

namespace engine {

ContentFile::ContentFile(const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw FileNotFoundError(path.string());
    throw IoError("'" + path.string() + "' cannot be opened: " + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw IoError("'" + path.string() + "' is not a regular file; content is read from regular files only.");
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
  stream_ = FileStream::Adopt(path.string(), fd, OpenFor::Reading);
}

std::string ContentFile::ReadText() {
  std::string text(static_cast<std::size_t>(size_), '\0');
  stream_->SetPosition(0);
  text.resize(stream_->Read(MutableByteSpan(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
  return text;
}

Bytes ContentFile::ReadBytes() {
  Bytes bytes(static_cast<std::size_t>(size_));
  stream_->SetPosition(0);
  bytes.resize(stream_->Read(bytes));
  return bytes;
}

}  // namespace engine
