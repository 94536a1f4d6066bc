#pragma once
// The file operations that stream users and durable saves go through: opening a stream and
// putting a finished file in place. Code takes a FileSystem (Local() by default) so that a test
// can hand in a double that fails any one call.

#include <memory>
#include <string>

#include "engine/io/FileStream.h"

namespace engine {

class FileSystem {
 public:
  FileSystem() = default;
  virtual ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // A stream over the file at `path`, as FileStream opens it: FileNotFoundError when a mode that
  // needs an existing file finds none, IoError for any other failure.
  [[nodiscard]] virtual std::unique_ptr<Stream> OpenStream(const std::string& path, FileMode mode, FileAccess access) const;
  // Puts the file `from` in the place of `to` in one step (a rename in one folder), so that a
  // crash leaves one of the two whole. IoError naming both paths when it cannot.
  virtual void Replace(const std::string& from, const std::string& to) const;

  // The local file system.
  [[nodiscard]] static const FileSystem& Local();
};

}  // namespace engine
