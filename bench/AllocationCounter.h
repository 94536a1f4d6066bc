#pragma once
// Counts every heap allocation of a benchmark program, so a frame's allocations can be reported.
// Include it in exactly one source of the program: it replaces the global allocation functions.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench {

inline std::atomic<std::uint64_t> g_allocations{0};

// Allocations made so far by the whole program.
inline std::uint64_t Allocations() noexcept { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace bench

// Out of line, so the optimiser never pairs a free() here with an allocation it cannot see.
[[gnu::noinline]] void* operator new(std::size_t size) {
  bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
