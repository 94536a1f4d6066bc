#pragma once
// The largest single heap allocation made while a watch is alive. Only the sanitizer builds can
// tell (their allocator reports each allocation to a hook); elsewhere Available() is false and
// the watch sees nothing.

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#define VEMLO_ALLOCATION_HOOKS 1
#endif

namespace engine::testing {

class AllocationWatch {
 public:
  AllocationWatch() {
#ifdef VEMLO_ALLOCATION_HOOKS
    [[maybe_unused]] static const int installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
#endif
    Largest().store(0);
    Watching().store(true);
  }
  ~AllocationWatch() { Watching().store(false); }
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  [[nodiscard]] static constexpr bool Available() noexcept {
#ifdef VEMLO_ALLOCATION_HOOKS
    return true;
#else
    return false;
#endif
  }
  [[nodiscard]] std::size_t LargestBytes() const noexcept { return Largest().load(); }

 private:
  static std::atomic<bool>& Watching() noexcept {
    static std::atomic<bool> on{false};
    return on;
  }
  static std::atomic<std::size_t>& Largest() noexcept {
    static std::atomic<std::size_t> largest{0};
    return largest;
  }
  static void OnMalloc(const volatile void*, std::size_t size) {
    if (!Watching().load(std::memory_order_relaxed)) return;
    auto seen = Largest().load(std::memory_order_relaxed);
    while (size > seen && !Largest().compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
  }
  static void OnFree(const volatile void*) {}
};

}  // namespace engine::testing
