#pragma once
// A stream over a file of the local file system.

#include <memory>
#include <string>

#include "engine/io/Stream.h"

namespace engine {

enum class FileMode {
  NewOnly,          // a new file; an error when it exists
  NewOwnerOnly,     // a new file only its owner may read or write, so from the moment it exists; an error when it exists
  NewOrEmptied,     // a new file, or an existing one emptied
  Existing,         // an existing file; FileNotFoundError when there is none (nor any folder to hold it)
  ExistingOrNew,    // an existing file, or a new one
  EmptiedExisting,  // an existing file, emptied
  AtEnd,            // an existing file or a new one, positioned at its end; write only
};

enum class OpenFor { Reading, Writing, ReadingAndWriting };

class FileStream final : public PositionedStream {
 public:
  FileStream(const std::string& path, FileMode mode, OpenFor access = OpenFor::ReadingAndWriting);
  ~FileStream() override;

  // An existing file opened for reading.
  [[nodiscard]] static std::unique_ptr<FileStream> OpenRead(const std::string& path);
  // A file of content opened for reading: regular files only. The file is opened without waiting,
  // so a FIFO that nobody writes cannot hold the caller up, and something else in its place (a
  // folder, a FIFO, a device, a socket) is refused before a byte is read. FileNotFoundError when
  // nothing is at `path`; IoError naming it when it is no regular file or cannot be opened.
  [[nodiscard]] static std::unique_ptr<FileStream> OpenContent(const std::string& path);
  // A stream over a descriptor opened elsewhere (with the flags `access` needs); the stream owns
  // it from now on and closes it.
  [[nodiscard]] static std::unique_ptr<FileStream> Adopt(std::string path, int fd, OpenFor access);

  [[nodiscard]] const std::string& Path() const noexcept { return path_; }
  // The open descriptor, for calls a stream does not offer (locks, permissions); -1 once closed.
  [[nodiscard]] int Descriptor() const noexcept { return fd_; }

  [[nodiscard]] bool CanRead() const override { return fd_ >= 0 && access_ != OpenFor::Writing; }
  [[nodiscard]] bool CanSeek() const override { return fd_ >= 0; }
  [[nodiscard]] bool CanWrite() const override { return fd_ >= 0 && access_ != OpenFor::Reading; }
  [[nodiscard]] std::int64_t Length() const override;
  void SetLength(std::int64_t length) override;
  std::size_t Read(MutableByteSpan buffer) override;
  void Write(ByteSpan data) override;
  void Flush() override;
  void FlushToDisk() override;
  void Dispose() override;
  [[nodiscard]] bool IsDisposed() const override { return fd_ < 0; }

 private:
  struct Adopted {};
  FileStream(Adopted, std::string path, int fd, OpenFor access) : path_(std::move(path)), access_(access), fd_(fd) {}
  [[noreturn]] void ThrowErrno(const char* operation) const;

  std::string path_;
  OpenFor access_;
  int fd_ = -1;
};

}  // namespace engine
