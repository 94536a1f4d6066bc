#pragma once
// A positioned byte stream: the common shape of files, memory buffers and the streams that
// transform another stream on the fly.

#include <cstdint>

#include "engine/io/Bytes.h"

namespace engine {

// What a seek offset counts from: the start, the current position or the length of the data.
enum class SeekFrom { Start, Position, Length };

class Stream {
 public:
  Stream() = default;
  virtual ~Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  [[nodiscard]] virtual bool CanRead() const = 0;
  [[nodiscard]] virtual bool CanSeek() const = 0;
  [[nodiscard]] virtual bool CanWrite() const = 0;
  [[nodiscard]] virtual std::int64_t Length() const = 0;
  [[nodiscard]] virtual std::int64_t Position() const = 0;
  virtual void SetPosition(std::int64_t position) = 0;
  // Moves the position and returns the new one; a position before the start is an argument error.
  virtual std::int64_t Seek(std::int64_t offset, SeekFrom origin) = 0;
  virtual void SetLength(std::int64_t length) = 0;
  // Reads up to buffer.size() bytes at the position and advances past them; fewer only at the end
  // of the data, 0 at the end.
  virtual std::size_t Read(MutableByteSpan buffer) = 0;
  virtual void Write(ByteSpan data) = 0;
  virtual void Flush() = 0;
  // Flushes, and for a file also waits until the written bytes are on the storage device, so that
  // a power loss cannot take them back.
  virtual void FlushToDisk() { Flush(); }
  // Releases what the stream holds; later use raises StreamClosedError. A second call is harmless.
  virtual void Dispose() = 0;
  [[nodiscard]] virtual bool IsDisposed() const = 0;

  // Everything from the position to the end.
  [[nodiscard]] Bytes ReadToEnd();
};

// A stream that keeps its own position (files and memory buffers).
class PositionedStream : public Stream {
 public:
  [[nodiscard]] std::int64_t Position() const override;
  void SetPosition(std::int64_t position) override;
  std::int64_t Seek(std::int64_t offset, SeekFrom origin) override;

 protected:
  // StreamClosedError once disposed.
  void ThrowIfDisposed() const;

  std::int64_t position_ = 0;
};

}  // namespace engine
