/*
 * Copies bytes between callers and one owned buffer at a single position that reads and writes
 * both advance. Reads stop at the end of the data, while writes overwrite in place and grow the
 * buffer when they run past it.
 */
#include "engine/io/MemoryStream.h"

#include <algorithm>
#include <cstring>

#include "engine/io/IoErrors.h"

namespace engine {

MemoryStream::MemoryStream(ByteSpan initial, bool writable)
    : data_(initial.begin(), initial.end()), writable_(writable) {}

MemoryStream::MemoryStream(Bytes initial, bool writable) : data_(std::move(initial)), writable_(writable) {}

// Closure is checked first, so a closed read-only stream reports StreamClosedError rather than
// NotSupportedError.
void MemoryStream::ThrowIfReadOnly() const {
  ThrowIfDisposed();
  if (!writable_) throw NotSupportedError("this memory stream is read-only");
}

std::int64_t MemoryStream::Length() const {
  ThrowIfDisposed();
  return static_cast<std::int64_t>(data_.size());
}

void MemoryStream::SetLength(std::int64_t length) {
  ThrowIfReadOnly();
  if (length < 0) throw ArgumentOutOfRangeError("a stream length cannot be negative (got " + std::to_string(length) + ")");
  data_.resize(static_cast<std::size_t>(length));
  // Shrinking pulls the position back to the new end and growing leaves it alone: position 8
  // becomes 5 after SetLength(5).
  position_ = std::min(position_, length);
}

std::size_t MemoryStream::Read(MutableByteSpan buffer) {
  ThrowIfDisposed();
  const auto size = static_cast<std::int64_t>(data_.size());
  if (position_ >= size) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - position_, static_cast<std::int64_t>(buffer.size())));
  // An empty caller's buffer may have no storage at all; memcpy must not see its null pointer.
  if (n == 0) return 0;
  std::memcpy(buffer.data(), data_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

void MemoryStream::Write(ByteSpan data) {
  ThrowIfReadOnly();
  if (data.empty()) return;
  // The position may lie past the end: writing 2 bytes at position 10 of a 4-byte buffer resizes
  // it to 12.
  const auto end = static_cast<std::size_t>(position_) + data.size();
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, data.data(), data.size());
  position_ = static_cast<std::int64_t>(end);
}

}  // namespace engine
