#pragma once
// Room inside a state machine controller for the parameter values its frames read: the copies of
// the first flows it is given and its first global parameters. A frame over many controllers then
// reads a few neighbouring cache lines of each, where values on the heap of their own would cost a
// miss apiece. What does not fit goes on the heap.
//
// Space is handed out in order and never given back: a controller that keeps replacing its flows
// soon finds the room full and puts later copies on the heap, which changes where they are, not
// what they do. What is placed here is destroyed by its owner (a runtime flow, the controller)
// while the controller, and with it this storage, still exists.

#include <cstddef>
#include <cstdint>
#include <new>

namespace vemlo::internal {

class FsmValueStore {
 public:
  static constexpr std::size_t kBytes = 256;

  FsmValueStore() = default;
  FsmValueStore(const FsmValueStore&) = delete;
  FsmValueStore& operator=(const FsmValueStore&) = delete;

  // Room for `count` objects of T, uninitialised; null when they do not fit.
  template <class T>
  [[nodiscard]] T* Take(std::size_t count) noexcept {
    const std::size_t start = (used_ + alignof(T) - 1) / alignof(T) * alignof(T);
    if (start > kBytes || count > (kBytes - start) / sizeof(T)) return nullptr;
    used_ = static_cast<std::uint16_t>(start + count * sizeof(T));
    return reinterpret_cast<T*>(bytes_ + start);
  }
  // Whether `p` points into this room.
  [[nodiscard]] bool Holds(const void* p) const noexcept {
    const auto* b = static_cast<const std::byte*>(p);
    return b >= bytes_ && b < bytes_ + kBytes;
  }
  // A place in the room as a byte (8-byte steps), for an object of 8-byte alignment that it holds;
  // and the object at a place.
  [[nodiscard]] std::uint8_t PlaceOf(const void* p) const noexcept {
    return static_cast<std::uint8_t>((static_cast<const std::byte*>(p) - bytes_) / kStep);
  }
  template <class T>
  [[nodiscard]] T* At(std::uint8_t place) noexcept {
    static_assert(alignof(T) == kStep);
    return std::launder(reinterpret_cast<T*>(bytes_ + std::size_t{place} * kStep));
  }

 private:
  static constexpr std::size_t kStep = 8;
  static_assert(kBytes / kStep <= 256, "a place fits a byte");
  alignas(16) std::byte bytes_[kBytes];
  std::uint16_t used_ = 0;
};

}  // namespace vemlo::internal
