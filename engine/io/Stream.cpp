/*
 * Drains a stream from its current position, and keeps the position for streams that store their
 * own. Position changes refuse a closed stream and a negative target, but may go past the end.
 */
#include "engine/io/Stream.h"

#include "engine/io/IoErrors.h"

namespace engine {

Bytes Stream::ReadToEnd() {
  Bytes out;
  if (CanSeek()) {
    const auto remaining = Length() - Position();
    // A position past the end makes this negative, and the cast would turn that into a huge
    // reservation.
    if (remaining > 0) out.reserve(static_cast<std::size_t>(remaining));
  }
  std::uint8_t piece[16384];
  while (const auto n = Read(piece)) out.insert(out.end(), piece, piece + n);
  return out;
}

void PositionedStream::ThrowIfDisposed() const {
  if (IsDisposed()) throw StreamClosedError("the stream was used after it was closed");
}

std::int64_t PositionedStream::Position() const {
  ThrowIfDisposed();
  return position_;
}

void PositionedStream::SetPosition(std::int64_t position) {
  ThrowIfDisposed();
  if (position < 0) throw ArgumentOutOfRangeError("a stream position cannot be negative (got " + std::to_string(position) + ")");
  position_ = position;
}

std::int64_t PositionedStream::Seek(std::int64_t offset, SeekFrom origin) {
  ThrowIfDisposed();
  // Length() is asked only when counting from the end: offset -10 on 100 bytes gives 90.
  const std::int64_t base = origin == SeekFrom::Start ? 0 : origin == SeekFrom::Position ? position_ : Length();
  const std::int64_t target = base + offset;
  if (target < 0) throw IoError("An attempt was made to move the position before the beginning of the stream.");
  position_ = target;
  return position_;
}

}  // namespace engine
