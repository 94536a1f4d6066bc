#include "engine/io/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "engine/io/FilePlacement.h"
#include "engine/io/HostFolders.h"
#include "engine/io/IoErrors.h"
#include "engine/io/SystemCalls.h"

namespace engine {
namespace {

using internal::Retrying;
using internal::ThrowErrno;

// Whether `path` names the file described by `info` (without following a link at the name).
bool Names(const std::string& path, const struct stat& info) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino;
}

// A held file of the local file system: its I/O is a FileStream's; the lock is flock's, which
// belongs to the open file, so two openings in one process exclude each other as two processes do.
class LocalHeldFile final : public HeldFile {
 public:
  LocalHeldFile(std::unique_ptr<FileStream> stream, bool created) : stream_(std::move(stream)), path_(stream_->Path()), created_(created) {}

  bool CanRead() const override { return stream_->CanRead(); }
  bool CanSeek() const override { return stream_->CanSeek(); }
  bool CanWrite() const override { return stream_->CanWrite(); }
  std::int64_t Length() const override { return stream_->Length(); }
  std::int64_t Position() const override { return stream_->Position(); }
  void SetPosition(std::int64_t position) override { stream_->SetPosition(position); }
  std::int64_t Seek(std::int64_t offset, SeekFrom origin) override { return stream_->Seek(offset, origin); }
  void SetLength(std::int64_t length) override { stream_->SetLength(length); }
  std::size_t Read(MutableByteSpan buffer) override { return stream_->Read(buffer); }
  void Write(ByteSpan data) override { stream_->Write(data); }
  void Flush() override { stream_->Flush(); }
  void FlushToDisk() override { stream_->FlushToDisk(); }
  void Dispose() override { stream_->Dispose(); }
  bool IsDisposed() const override { return stream_->IsDisposed(); }

  const std::string& Path() const override { return path_; }
  bool WasCreated() const override { return created_; }
  void StartFlushToDisk() override {
    if (stream_->Descriptor() < 0) throw StreamClosedError("The held file '" + path_ + "' is closed.");
    ::sync_file_range(stream_->Descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: a file system without it loses nothing
  }
  bool IsAtPath() const override { return Names(path_, Own()); }

  void RemoveFromPath() override {
    if (IsAtPath() && ::unlink(path_.c_str()) != 0 && errno != ENOENT) ThrowErrno("'" + path_ + "' cannot be removed", errno);
  }

  void MoveOver(const std::string& destination) override {
    if (!IsAtPath()) throw IoError("'" + path_ + "' no longer names the file held for writing; it was not moved to '" + destination + "'.");
    struct stat old {};
    const bool replaces = ::lstat(destination.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    internal::PutInPlace(stream_->Descriptor(), path_, destination, replaces ? old.st_mode & 07777 : internal::NewFileMode());
    path_ = destination;
  }

 private:
  struct stat Own() const {
    struct stat info {};
    if (stream_->Descriptor() < 0) throw StreamClosedError("The held file '" + path_ + "' is closed.");
    if (::fstat(stream_->Descriptor(), &info) != 0) ThrowErrno("'" + path_ + "' cannot be examined", errno);
    return info;
  }

  std::unique_ptr<FileStream> stream_;
  std::string path_;
  bool created_;
};

}  // namespace

std::unique_ptr<Stream> FileSystem::OpenStream(const std::string& path, FileMode mode, OpenFor access) const {
  return std::make_unique<FileStream>(path, mode, access);
}

std::unique_ptr<Stream> FileSystem::OpenContent(const std::string& path) const { return FileStream::OpenContent(path); }

void FileSystem::Replace(const std::string& from, const std::string& to) const {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw IoError("cannot put '" + from + "' in the place of '" + to + "': " + std::strerror(errno));
}

std::unique_ptr<HeldFile> FileSystem::OpenHeld(const std::string& path) const {
  // A few rounds: the name may be removed or replaced between the opening and the lock.
  for (int round = 0; round < 16; ++round) {
    bool created = false;
    int fd = Retrying([&] { return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0 && errno == ENOENT) {
      fd = Retrying([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
      if (fd < 0 && errno == EEXIST) continue;  // made by another opener meanwhile
      created = fd >= 0;
    }
    if (fd < 0) {
      if (errno == ELOOP) throw IoError("'" + path + "' is a symbolic link; it was not followed.");
      ThrowErrno("'" + path + "' cannot be opened", errno);
    }
    auto stream = FileStream::Adopt(path, fd, OpenFor::ReadingAndWriting);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) throw IoError("'" + path + "' is not a plain file.");
    if (Retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
      if (errno == EWOULDBLOCK) return nullptr;
      ThrowErrno("'" + path + "' cannot be locked", errno);
    }
    if (!Names(path, info)) continue;  // the holder before us removed or moved it: ours is a stray
    return std::make_unique<LocalHeldFile>(std::move(stream), created);
  }
  throw IoError("'" + path + "' kept changing while it was being opened.");
}

void FileSystem::MakePrivateFolder(const std::string& folder) const { EnsurePrivateFolder(folder); }

void FileSystem::MakeFolders(const std::string& folder) const {
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw IoError("The folder '" + folder + "' cannot be made: " + error.message());
}

void FileSystem::FlushFolder(const std::string& folder) const { internal::FlushFolderAt(folder); }

std::string FileSystem::ScratchNameBeside(const std::string& path) {
  // The process and a count tell this process's writes apart; the random part two processes that
  // see one folder under the same number (two containers).
  static std::atomic<unsigned> writes{0};
  static const unsigned run = std::random_device{}();
  char suffix[48];
  const int length = std::snprintf(suffix, sizeof suffix, ".partial-%ld-%u-%08x", static_cast<long>(::getpid()), ++writes, run);
  // A name as long as a folder takes keeps only as much of itself as leaves room for the suffix.
  const auto slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t room = NAME_MAX - static_cast<std::size_t>(length);
  return path.substr(0, nameStart + std::min(room, path.size() - nameStart)) + suffix;
}

void FileSystem::WriteWholeFile(const std::string& path, ByteSpan bytes, WholeFileWrite how) const {
  // NewOnly, so a name taken (a link planted there, a leftover) is refused rather than written through.
  const std::string beside = ScratchNameBeside(path);
  bool made = false;
  try {
    {
      const auto stream = OpenStream(beside, how.ownerOnly ? FileMode::NewOwnerOnly : FileMode::NewOnly, OpenFor::Writing);
      made = true;
      stream->Write(bytes);
      if (how.flushed) stream->FlushToDisk();
    }
    Replace(beside, path);
  } catch (const std::exception& error) {
    if (made) {
      std::error_code ignored;
      std::filesystem::remove(beside, ignored);
    }
    throw IoError("cannot write the file '" + path + "': " + error.what());
  }
  if (!how.flushed) return;
  try {
    const auto folder = std::filesystem::path(path).parent_path();
    FlushFolder(folder.empty() ? std::string(".") : folder.string());
  } catch (const std::exception& error) {
    throw NotDurableError("the file '" + path + "' is in place, but may not outlast a power loss: " + error.what());
  }
}

void FileSystem::RemoveFile(const std::string& path) const {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno("'" + path + "' cannot be removed", errno);
}

const FileSystem& FileSystem::Local() {
  static const FileSystem local;
  return local;
}

}  // namespace engine
