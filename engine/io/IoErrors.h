#pragma once
// Errors of files and streams.

#include <string>

#include "engine/Errors.h"

namespace engine {

class IoError : public Error {
 public:
  explicit IoError(const std::string& what = "I/O error occurred.") : Error(what) {}
};

class FileNotFoundError : public IoError {
 public:
  explicit FileNotFoundError(const std::string& path) : IoError("Could not find file '" + path + "'.") {}
};

// Data ended before a reader had what it needed.
class EndOfStreamError : public IoError {
 public:
  explicit EndOfStreamError(const std::string& what = "Unable to read beyond the end of the stream.") : IoError(what) {}
};

// A stream was used after it was closed.
class ObjectDisposedError : public InvalidOperationError {
 public:
  explicit ObjectDisposedError(const std::string& what = "Cannot access a closed stream.") : InvalidOperationError(what) {}
};

}  // namespace engine
