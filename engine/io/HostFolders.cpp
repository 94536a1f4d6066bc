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
#include "engine/io/IoErrors.h"

namespace engine {
namespace {

struct Settings {
  std::string packaged;
  std::string temporary;
  std::string version;
};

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

Settings& Current() {
  static Settings settings = Defaults();
  return settings;
}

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
  Current() = Defaults();
}

bool IsUrl(const std::string& folder) { return folder.find("://") != std::string::npos; }

std::string SafeJoin(const std::string& folder, const std::string& relative) {
  if (relative.empty()) throw ArgumentError("The relative name is empty.");
  for (const unsigned char c : relative) {
    if (c < 0x20 || c == 0x7F) throw ArgumentError("The relative name holds a control character.");
    if (c == '\\') throw ArgumentError("The relative name holds a backslash.");
  }
  if (relative.front() == '/' || relative.find(':') != std::string::npos)
    throw ArgumentError("The relative name '" + relative + "' is not relative.");
  if (IsUrl(folder) && relative.find_first_of("?#%") != std::string::npos)
    throw ArgumentError("The relative name '" + relative + "' holds '?', '#' or '%', which a URL would not keep inside its folder.");
  std::string_view rest = relative;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto segment = rest.substr(0, slash);
    if (segment == "..") throw ArgumentError("The relative name '" + relative + "' leaves its folder.");
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (folder.empty()) return relative;
  return folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

namespace {

[[noreturn]] void ThrowErrno(const std::string& what, int error) { throw IoError(what + ": " + std::strerror(error)); }

int Retrying(auto call) {
  int result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

std::string EnsurePrivateFolder(const std::string& folder) {
  if (folder.empty()) throw ArgumentError("A private folder needs a path.");
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT) ThrowErrno("The private folder '" + folder + "' cannot be examined", errno);
    const std::filesystem::path path(folder);
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (error) throw IoError("The folders above the private folder '" + folder + "' cannot be made: " + error.message());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno("The private folder '" + folder + "' cannot be made", errno);
    if (::lstat(folder.c_str(), &info) != 0) ThrowErrno("The private folder '" + folder + "' cannot be examined", errno);
  }
  if (S_ISLNK(info.st_mode)) throw IoError("The private folder '" + folder + "' is a symbolic link; it was refused.");
  if (!S_ISDIR(info.st_mode)) throw IoError("The private folder '" + folder + "' is not a folder.");
  if (info.st_uid != ::geteuid())
    throw IoError("The private folder '" + folder + "' belongs to another user (" + std::to_string(info.st_uid) + "); it was refused.");
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) throw IoError("The private folder '" + folder + "' is writable by other users; it was refused.");
  return folder;
}

PrivateFile PrivateFile::Open(const std::string& path) {
  const int fd = Retrying([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); });
  if (fd < 0) {
    if (errno == ELOOP) throw IoError("'" + path + "' is a symbolic link; it was not followed.");
    ThrowErrno("'" + path + "' cannot be opened", errno);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw IoError("'" + path + "' is not a plain file.");
  }
  return PrivateFile(path, fd);
}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), position_(other.position_) {}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    position_ = other.position_;
  }
  return *this;
}

PrivateFile::~PrivateFile() {
  if (fd_ >= 0) ::close(fd_);
}

void PrivateFile::Fail(const char* operation) const {
  if (fd_ < 0) throw StreamClosedError("The file '" + path_ + "' is closed.");
  ThrowErrno(std::string(operation) + " '" + path_ + "'", errno);
}

std::int64_t PrivateFile::Length() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) Fail("stat");
  return static_cast<std::int64_t>(info.st_size);
}

void PrivateFile::Resize(std::int64_t length) {
  if (length < 0) throw ArgumentOutOfRangeError("A file length cannot be negative (got " + std::to_string(length) + ").");
  if (fd_ < 0 || Retrying([&] { return ::ftruncate(fd_, static_cast<off_t>(length)); }) != 0) Fail("truncate");
  position_ = length;
}

void PrivateFile::SeekToEnd() { position_ = Length(); }

void PrivateFile::Write(ByteSpan data) {
  if (fd_ < 0) Fail("write");
  while (!data.empty()) {
    const ssize_t written = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(position_));
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("write");
    }
    if (written == 0) {
      errno = ENOSPC;
      Fail("write");
    }
    position_ += written;
    data = data.subspan(static_cast<std::size_t>(written));
  }
}

std::size_t PrivateFile::ReadAt(std::int64_t offset, MutableByteSpan buffer) const {
  if (fd_ < 0) Fail("read");
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t got = ::pread(fd_, buffer.data() + total, buffer.size() - total, static_cast<off_t>(offset) + static_cast<off_t>(total));
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("read");
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

void PrivateFile::Close() {
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno("close '" + path_ + "'", errno);
}

namespace {

// The cross-file-system road: a flushed copy beside the destination, renamed over it.
void ReplaceByCopy(const std::string& source, const std::string& destination) {
  std::string beside = destination + ".replace-XXXXXX";
  const int out = ::mkstemp(beside.data());
  if (out < 0) ThrowErrno("A copy beside '" + destination + "' cannot be made", errno);
  const int in = Retrying([&] { return ::open(source.c_str(), O_RDONLY | O_CLOEXEC); });
  const auto give_up = [&](const std::string& what, int error) {
    if (in >= 0) ::close(in);
    ::close(out);
    ::unlink(beside.c_str());
    ThrowErrno(what, error);
  };
  if (in < 0) give_up("'" + source + "' cannot be opened", errno);
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      give_up("'" + source + "' cannot be read", errno);
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        give_up("The copy beside '" + destination + "' cannot be written", errno);
      }
      done += put;
    }
  }
  if (::fsync(out) != 0) give_up("The copy beside '" + destination + "' cannot be flushed", errno);
  ::close(in);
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
  ::unlink(source.c_str());
}

}  // namespace

void ReplaceFileAtomically(const std::string& source, const std::string& destination) {
  if (source.empty() || destination.empty()) throw ArgumentError("Replacing a file needs a source and a destination path.");
  const std::filesystem::path target(destination);
  if (target.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) throw IoError("The folder of '" + destination + "' cannot be made: " + error.message());
  }
  if (::rename(source.c_str(), destination.c_str()) == 0) return;
  if (errno != EXDEV) ThrowErrno("'" + destination + "' cannot be replaced by '" + source + "'", errno);
  ReplaceByCopy(source, destination);
}

}  // namespace engine
