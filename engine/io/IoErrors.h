#pragma once
// Errors of files and streams.

#include <string>

#include "engine/Errors.h"

namespace engine {

class IoError : public Error {
 public:
  explicit IoError(const std::string& what = "a file or stream operation failed") : Error(what) {}
};

class FileNotFoundError : public IoError {
 public:
  explicit FileNotFoundError(const std::string& path) : IoError("no file at '" + path + "'") {}
};

// A file was put in place whole, but its folder could not be flushed, so it may not outlast a
// power loss: the write is not undone, and the caller learns that it is not durable.
class NotDurableError : public IoError {
 public:
  explicit NotDurableError(const std::string& what) : IoError(what) {}
};

// Data ended before a reader had what it needed.
class EndOfStreamError : public IoError {
 public:
  explicit EndOfStreamError(const std::string& what = "the data ended before the reader had what it needed") : IoError(what) {}
};

// A stream was used after it was closed.
class StreamClosedError : public InvalidOperationError {
 public:
  explicit StreamClosedError(const std::string& what = "the stream is closed") : InvalidOperationError(what) {}
};

}  // namespace engine
