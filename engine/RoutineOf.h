#pragma once
// Typed resumable routines: a C++20 coroutine that yields values of one type T. Like engine::Routine
// it starts lazily (the body runs at the first MoveNext) and copies share one routine; unlike it,
// what it yields is always a T, and its current value is the T it yielded last, kept after the end,
// or a value-initialised T while it has yielded nothing. Work that produces a result a little at a
// time yields progress values and ends with its result as the last one.
//
// Parameters of a routine are taken by value: the body runs long after the call that made it.

#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

#include "engine/Errors.h"

namespace engine {

template <class T>
class RoutineOf {
 public:
  struct promise_type {
    T current{};
    std::exception_ptr error;

    RoutineOf get_return_object() {
      return RoutineOf(std::make_shared<State>(std::coroutine_handle<promise_type>::from_promise(*this)));
    }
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

  explicit operator bool() const noexcept { return state_ != nullptr; }

  // Runs to the next yield; true when it yielded, false once it has ended (and on every call after
  // that). An exception of the body surfaces here, and the routine has ended.
  bool MoveNext() {
    if (!state_ || state_->handle.done()) return false;
    if (state_->running) throw InvalidOperationError("A routine cannot advance itself.");
    state_->running = true;
    state_->handle.resume();
    state_->running = false;
    auto& promise = state_->handle.promise();
    if (promise.error) std::rethrow_exception(std::exchange(promise.error, nullptr));
    return !state_->handle.done();
  }

  // The T yielded last; a value-initialised T before the first yield and for a null routine.
  [[nodiscard]] const T& Current() const {
    static const T kNone{};
    return state_ ? state_->handle.promise().current : kNone;
  }
  [[nodiscard]] bool IsDone() const noexcept { return !state_ || state_->handle.done(); }

  friend bool operator==(const RoutineOf& a, const RoutineOf& b) noexcept { return a.state_ == b.state_; }

 private:
  struct State {
    explicit State(std::coroutine_handle<promise_type> h) noexcept : handle(h) {}
    ~State() {
      if (handle) handle.destroy();
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    std::coroutine_handle<promise_type> handle;
    bool running = false;
  };

  explicit RoutineOf(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

}  // namespace engine
