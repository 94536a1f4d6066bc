/*
 * Moves bytes between a local file and the caller's buffers through one descriptor. The
 * constructor refuses modes that do not fit the access before it touches the disk, then opens with
 * the flags OpenFlags builds; OpenContent opens and checks by itself and hands the descriptor to
 * Adopt. Read and Write work at position_ and advance it by what each system call moved. A
 * negative fd_ marks the stream closed, which is how Dispose leaves it.
 */
#include "engine/io/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/io/IoErrors.h"

namespace engine {
namespace {

int OpenFlags(FileMode mode, OpenFor access) {
  int flags = O_CLOEXEC;
  switch (access) {
    case OpenFor::Reading: flags |= O_RDONLY; break;
    case OpenFor::Writing: flags |= O_WRONLY; break;
    case OpenFor::ReadingAndWriting: flags |= O_RDWR; break;
  }
  switch (mode) {
    case FileMode::NewOnly:
    // O_EXCL makes the test for a taken name and the creation one step, and a link at the name
    // counts as taken. The two modes differ only in the permissions the constructor passes.
    case FileMode::NewOwnerOnly: flags |= O_CREAT | O_EXCL; break;
    case FileMode::NewOrEmptied: flags |= O_CREAT | O_TRUNC; break;
    case FileMode::Existing: break;
    case FileMode::ExistingOrNew: flags |= O_CREAT; break;
    case FileMode::EmptiedExisting: flags |= O_TRUNC; break;
    // No O_APPEND: on Linux it would make pwrite ignore its offset. The constructor looks up the
    // end once instead.
    case FileMode::AtEnd: flags |= O_CREAT; break;
  }
  return flags;
}

}  // namespace

FileStream::FileStream(const std::string& path, FileMode mode, OpenFor access) : path_(path), access_(access) {
  const bool creates = mode == FileMode::NewOnly || mode == FileMode::NewOwnerOnly || mode == FileMode::NewOrEmptied || mode == FileMode::ExistingOrNew ||
                       mode == FileMode::AtEnd;
  // Checked before open, so a refused call neither makes nor empties a file.
  if ((creates || mode == FileMode::EmptiedExisting) && access == OpenFor::Reading)
    throw ArgumentError("The file mode needs write access.");
  if (mode == FileMode::AtEnd && access != OpenFor::Writing)
    throw ArgumentError("Append mode needs write-only access.");
  do {
    // The permissions matter only when this call makes the file, and the umask still narrows them.
    fd_ = ::open(path.c_str(), OpenFlags(mode, access), mode == FileMode::NewOwnerOnly ? 0600 : 0644);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    // Only a file that is not there is missing: a folder that cannot be read, a path too long or
    // a loop of links is an error of its own.
    if (errno == ENOENT || errno == ENOTDIR) throw FileNotFoundError(path);
    ThrowErrno("open");
  }
  struct stat info {};
  // A folder opens without error for reading, so it has to be caught here. The destructor does not
  // run when a constructor throws, hence the close by hand.
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw IoError("'" + path + "' is a folder, not a file.");
  }
  if (mode == FileMode::AtEnd) position_ = Length();
}

FileStream::~FileStream() { Dispose(); }

std::unique_ptr<FileStream> FileStream::Adopt(std::string path, int fd, OpenFor access) {
  if (fd < 0) throw ArgumentError("A file stream cannot adopt a closed descriptor.");
  // The constructor used here is private, out of make_unique's reach.
  return std::unique_ptr<FileStream>(new FileStream(Adopted{}, std::move(path), fd, access));
}

std::unique_ptr<FileStream> FileStream::OpenRead(const std::string& path) {
  return std::make_unique<FileStream>(path, FileMode::Existing, OpenFor::Reading);
}

std::unique_ptr<FileStream> FileStream::OpenContent(const std::string& path) {
  int fd = -1;
  do {
    // O_NOCTTY keeps a terminal at this path from becoming the process's controlling terminal.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw FileNotFoundError(path);
    throw IoError("'" + path + "' cannot be opened: " + std::strerror(errno));
  }
  struct stat info {};
  // Asks the open descriptor, not the path, so the answer holds for the file that will be read
  // even if the name changes meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw IoError("'" + path + "' is not a regular file; content is read from regular files only.");
  }
  // O_NONBLOCK means nothing for a regular file's reads; it is left on.
  return Adopt(path, fd, OpenFor::Reading);
}

// Reads errno, so call it directly after the failed system call.
void FileStream::ThrowErrno(const char* operation) const {
  throw IoError(std::string(operation) + " '" + path_ + "': " + std::strerror(errno));
}

std::int64_t FileStream::Length() const {
  ThrowIfDisposed();
  struct stat info {};
  if (::fstat(fd_, &info) != 0) ThrowErrno("stat");
  return static_cast<std::int64_t>(info.st_size);
}

void FileStream::SetLength(std::int64_t length) {
  ThrowIfDisposed();
  if (!CanWrite()) throw NotSupportedError("the file stream was opened without write access");
  if (length < 0) throw ArgumentOutOfRangeError("a stream length cannot be negative (got " + std::to_string(length) + ")");
  // position_ stays where it was. Cut a 10-byte file to 4 with the position at 10, and the next
  // Write lands at 10, with bytes 4 to 9 reading as zeros.
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) ThrowErrno("truncate");
}

// Positioned reads and writes: the stream keeps its own position, so a read never depends on a
// shared file offset.
std::size_t FileStream::Read(MutableByteSpan buffer) {
  ThrowIfDisposed();
  if (!CanRead()) throw NotSupportedError("the file stream was opened without read access");
  std::size_t total = 0;
  // Short reads are continued, so a result below the buffer's size means the end of the file: 10
  // bytes read with a buffer of 8 give 8, then 2, then 0.
  while (total < buffer.size()) {
    const auto n = ::pread(fd_, buffer.data() + total, buffer.size() - total, static_cast<off_t>(position_));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("read");
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    position_ += n;
  }
  return total;
}

void FileStream::Write(ByteSpan data) {
  ThrowIfDisposed();
  if (!CanWrite()) throw NotSupportedError("the file stream was opened without write access");
  std::size_t total = 0;
  while (total < data.size()) {
    // pwrite may take only part of the data. On a failure midway the parts already written stay in
    // the file, and position_ stands after them.
    const auto n = ::pwrite(fd_, data.data() + total, data.size() - total, static_cast<off_t>(position_));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("write");
    }
    total += static_cast<std::size_t>(n);
    position_ += n;
  }
}

void FileStream::Flush() {
  ThrowIfDisposed();
  // Writes go straight to the file; there is no buffer of our own to push.
}

void FileStream::FlushToDisk() {
  ThrowIfDisposed();
  while (::fsync(fd_) != 0)
    if (errno != EINTR) ThrowErrno("flush to disk");
}

void FileStream::Dispose() {
  // Makes a second call harmless, such as the destructor's after an explicit Dispose.
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace engine
