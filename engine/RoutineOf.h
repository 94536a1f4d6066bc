#pragma once
// Typed resumable routines: a C++20 coroutine that yields values of one type T. Like engine::Routine
// it starts lazily (the body runs at the first MoveNext) and copies share one routine; unlike it,
// what it yields is always a T, and its current value is the T it yielded last, kept after the end,
// or a value-initialised T while it has yielded nothing. Work that produces a result a little at a
// time yields progress values and ends with its result as the last one.
//
// The copies count their owners in the coroutine frame itself, so advancing a routine touches one
// block of memory: routines are stepped by the thousand every frame.
//
// Parameters of a routine are taken by value: the body runs long after the call that made it.

#include <atomic>
#include <concepts>
#include <coroutine>
#include <exception>
#include <utility>

#include "engine/Errors.h"

namespace engine {

template <class T>
class RoutineOf {
 public:
  struct promise_type {
    T current{};
    std::exception_ptr error;
    std::atomic<long> owners{1};
    bool running = false;

    RoutineOf get_return_object() { return RoutineOf(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    template <class V>
      requires std::convertible_to<V, T>
    std::suspend_always yield_value(V&& value) {
      current = std::forward<V>(value);
      return {};
    }
  };

  using ValueType = T;

  RoutineOf() = default;
  RoutineOf(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  RoutineOf(const RoutineOf& other) noexcept : handle_(other.handle_) {
    if (handle_) handle_.promise().owners.fetch_add(1, std::memory_order_relaxed);
  }
  RoutineOf(RoutineOf&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  RoutineOf& operator=(RoutineOf other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~RoutineOf() {
    if (handle_ && handle_.promise().owners.fetch_sub(1, std::memory_order_acq_rel) == 1) handle_.destroy();
  }

  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

  // Runs to the next yield; true when it yielded, false once it has ended (and on every call after
  // that). An exception of the body surfaces here, and the routine has ended.
  bool MoveNext() { return handle_ && MoveNextAt(handle_.address()); }
  // MoveNext of the routine whose state lives at `address` (the Address() of a copy that keeps it
  // alive meanwhile): how a scheduler that keeps only the address steps it.
  static bool MoveNextAt(const void* address) {
    const auto handle = std::coroutine_handle<promise_type>::from_address(const_cast<void*>(address));
    if (handle.done()) return false;
    auto& promise = handle.promise();
    if (promise.running) throw InvalidOperationError("A routine cannot advance itself.");
    promise.running = true;
    handle.resume();
    promise.running = false;
    if (promise.error) std::rethrow_exception(std::exchange(promise.error, nullptr));
    return !handle.done();
  }

  // The T yielded last; a value-initialised T before the first yield and for a null routine.
  [[nodiscard]] const T& Current() const {
    static const T kNone{};
    return handle_ ? handle_.promise().current : kNone;
  }
  [[nodiscard]] bool IsDone() const noexcept { return !handle_ || handle_.done(); }
  // Where the routine's state lives (null for a null routine): for prefetching and MoveNextAt.
  [[nodiscard]] const void* Address() const noexcept { return handle_ ? handle_.address() : nullptr; }

  friend bool operator==(const RoutineOf& a, const RoutineOf& b) noexcept { return a.handle_ == b.handle_; }

 private:
  explicit RoutineOf(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}

  std::coroutine_handle<promise_type> handle_;
};

}  // namespace engine
