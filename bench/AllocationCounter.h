#pragma once
// Counts every heap allocation of the program, so a benchmark can report how many a frame or a
// pass makes. It replaces the global allocation functions: include it from the one source file of
// a bench program, never from a library.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vemlo::bench {

inline std::atomic<std::uint64_t> g_allocations{0};

// Allocations made so far by any thread.
[[nodiscard]] inline std::uint64_t AllocationsSoFar() noexcept { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace vemlo::bench

// Out of line, so the optimiser never pairs a free() here with an allocation it cannot see.
[[gnu::noinline]] void* operator new(std::size_t size) {
  vemlo::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
