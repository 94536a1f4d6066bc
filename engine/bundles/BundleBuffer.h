#pragma once
// A bundle file's bytes in memory, to be opened from memory (AssetBundles::OpenFromMemoryAsync).
// Made at its full size without being filled first, for a reader that writes every byte anyway
// (reading a file into it, deciphering it in place): a large bundle then costs no pass over memory
// that only writes zeros. Or taken over from a byte vector. Move-only; the bundle that opens it
// keeps it until it is unloaded.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/io/Bytes.h"

namespace engine {

class BundleBuffer {
 public:
  BundleBuffer() = default;
  explicit BundleBuffer(Bytes bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
  BundleBuffer(BundleBuffer&&) noexcept = default;
  BundleBuffer& operator=(BundleBuffer&&) noexcept = default;

  // `size` bytes whose values are unspecified until written.
  [[nodiscard]] static BundleBuffer ForOverwrite(std::size_t size) {
    BundleBuffer buffer;
    buffer.raw_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    buffer.size_ = size;
    return buffer;
  }

  [[nodiscard]] std::size_t Size() const noexcept { return size_; }
  [[nodiscard]] MutableByteSpan Span() noexcept { return {Data(), size_}; }
  [[nodiscard]] ByteSpan Span() const noexcept { return {Data(), size_}; }
  // Keeps only the first `size` bytes (a file that turned out shorter than it said).
  void Shrink(std::size_t size) noexcept {
    if (size < size_) size_ = size;
  }

 private:
  [[nodiscard]] std::uint8_t* Data() const noexcept {
    return raw_ ? raw_.get() : const_cast<std::uint8_t*>(bytes_.data());
  }

  Bytes bytes_;
  std::unique_ptr<std::uint8_t[]> raw_;
  std::size_t size_ = 0;
};

}  // namespace engine
