#pragma once
// Reads bytes one after another from a buffer; running past its end raises EndOfStreamError.

#include "engine/io/Bytes.h"
#include "engine/io/IoErrors.h"

namespace engine {

class ByteReader {
 public:
  explicit ByteReader(ByteSpan data) noexcept : data_(data) {}

  [[nodiscard]] std::size_t Position() const noexcept { return position_; }
  [[nodiscard]] std::size_t Remaining() const noexcept { return data_.size() - position_; }

  std::uint8_t ReadByte() {
    Require(1);
    return data_[position_++];
  }
  [[nodiscard]] std::uint8_t PeekByte() const {
    Require(1);
    return data_[position_];
  }
  // The next `count` bytes, as a view into the buffer.
  ByteSpan ReadBytes(std::size_t count) {
    Require(count);
    const auto piece = data_.subspan(position_, count);
    position_ += count;
    return piece;
  }

 private:
  void Require(std::size_t count) const {
    if (Remaining() < count) throw EndOfStreamError("the data ends " + std::to_string(count - Remaining()) + " bytes short of what the reader needs");
  }

  ByteSpan data_;
  std::size_t position_ = 0;
};

}  // namespace engine
