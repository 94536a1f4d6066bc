#pragma once
// The most memory the process held at once while a test ran, measured from inside it. Under the
// sanitizers it counts live heap bytes through the allocator's own hooks (their quarantine keeps
// freed blocks resident, so resident size would count frees as use); otherwise it resets the
// kernel's resident high-water mark and reads it back.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/platform/ResidentMemory.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEMLO_HEAP_HOOKS 1
// The sanitizer runtime's allocator interface (the compiler ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

namespace engine::testing {

class HeapPeak {
 public:
  // Starts a measurement; only one at a time.
  HeapPeak() {
#ifdef VEMLO_HEAP_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    installed_ = installed;
    const auto now = Live().load();
    base_ = now;
    Peak().store(now);
#else
    engine::ResidentMemory::ResetPeak();
    base_ = engine::ResidentMemory::Bytes();
#endif
  }

  // Whether the measurement counts anything.
  [[nodiscard]] bool Works() const noexcept { return installed_; }

  // The most bytes held at once since the start, above what was held at the start.
  [[nodiscard]] std::int64_t Bytes() const {
#ifdef VEMLO_HEAP_HOOKS
    return Peak().load() - base_;
#else
    return engine::ResidentMemory::PeakBytes() - base_;
#endif
  }

 private:
#ifdef VEMLO_HEAP_HOOKS
  static std::atomic<std::int64_t>& Live() {
    static std::atomic<std::int64_t> live{0};
    return live;
  }
  static std::atomic<std::int64_t>& Peak() {
    static std::atomic<std::int64_t> peak{0};
    return peak;
  }
  // Called inside the allocator: no allocation here.
  static void OnMalloc(const volatile void*, std::size_t size) {
    const auto now = Live().fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    auto peak = Peak().load();
    while (now > peak && !Peak().compare_exchange_weak(peak, now)) {
    }
  }
  static void OnFree(const volatile void* pointer) {
    Live().fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)));
  }
  bool installed_ = false;
#else
  bool installed_ = true;
#endif
  std::int64_t base_ = 0;
};

}  // namespace engine::testing
