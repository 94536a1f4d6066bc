#pragma once
// A stream over a growable byte buffer that it owns.

#include "engine/io/Stream.h"

namespace engine {

class MemoryStream final : public PositionedStream {
 public:
  MemoryStream() = default;
  // Starts with a copy of the bytes, positioned at 0; `writable` false makes it read-only.
  explicit MemoryStream(ByteSpan initial, bool writable = true);
  explicit MemoryStream(Bytes initial, bool writable = true);

  [[nodiscard]] bool CanRead() const override { return !disposed_; }
  [[nodiscard]] bool CanSeek() const override { return !disposed_; }
  [[nodiscard]] bool CanWrite() const override { return !disposed_ && writable_; }
  [[nodiscard]] std::int64_t Length() const override;
  void SetLength(std::int64_t length) override;
  std::size_t Read(MutableByteSpan buffer) override;
  void Write(ByteSpan data) override;
  void Flush() override {}
  void Dispose() override { disposed_ = true; }
  [[nodiscard]] bool IsDisposed() const override { return disposed_; }

  // A copy of the whole buffer, whatever the position; still readable after Dispose.
  [[nodiscard]] Bytes CopyOfBytes() const { return data_; }
  // The buffer itself; valid until the next write.
  [[nodiscard]] ByteSpan Data() const noexcept { return data_; }

 private:
  void ThrowIfReadOnly() const;

  Bytes data_;
  bool writable_ = true;
  bool disposed_ = false;
};

}  // namespace engine
