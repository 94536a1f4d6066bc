#pragma once
// Resumable routines: C++20 coroutines that run to their next `co_yield` each time they are advanced.
// A routine starts lazily: its body runs at the first MoveNext. What it yields is nothing
// (`co_yield nullptr`), another routine (run as a nested part of this one by whoever steps it), or any
// other value (a "plain" value; wait instructions are plain values that the engine's own routine
// stepper also understands).
//
// Parameters of a routine are taken by value: the body runs long after the call that made it.

#include <any>
#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace engine {

class IRoutine;

// Something the engine's routine stepper waits on until it reports done.
class IRoutineWait {
 public:
  virtual ~IRoutineWait() = default;
  [[nodiscard]] virtual bool StillWaiting() = 0;
};

// One yielded value: null, a nested routine or a plain value.
class YieldValue {
 public:
  enum class Kind { Null, Routine, Value };

  YieldValue() = default;
  YieldValue(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  YieldValue(std::shared_ptr<IRoutine> routine)  // NOLINT(google-explicit-constructor)
      : kind_(routine ? Kind::Routine : Kind::Null), routine_(std::move(routine)) {}
  YieldValue(std::shared_ptr<IRoutineWait> wait)  // NOLINT(google-explicit-constructor)
      : kind_(wait ? Kind::Value : Kind::Null), wait_(wait), value_(std::move(wait)) {}

  // A plain value of any copyable type.
  template <class T>
  static YieldValue Of(T value) {
    YieldValue v;
    v.kind_ = Kind::Value;
    v.value_ = std::move(value);
    return v;
  }

  [[nodiscard]] Kind GetKind() const noexcept { return kind_; }
  [[nodiscard]] bool IsNull() const noexcept { return kind_ == Kind::Null; }
  [[nodiscard]] bool IsRoutine() const noexcept { return kind_ == Kind::Routine; }
  [[nodiscard]] bool IsValue() const noexcept { return kind_ == Kind::Value; }
  [[nodiscard]] const std::shared_ptr<IRoutine>& Routine() const noexcept { return routine_; }
  [[nodiscard]] const std::any& Value() const noexcept { return value_; }
  [[nodiscard]] const std::shared_ptr<IRoutineWait>& Wait() const noexcept { return wait_; }
  // The plain value as a T, or null when it is something else.
  template <class T>
  [[nodiscard]] const T* As() const noexcept {
    return std::any_cast<T>(&value_);
  }

 private:
  Kind kind_ = Kind::Null;
  std::shared_ptr<IRoutine> routine_;
  std::shared_ptr<IRoutineWait> wait_;
  std::any value_;
};

// The resumable-routine protocol: advance to the next yield, read what was yielded.
class IRoutine {
 public:
  virtual ~IRoutine() = default;
  // Runs to the next yield; true when it yielded, false once it has ended.
  virtual bool MoveNext() = 0;
  [[nodiscard]] virtual YieldValue Current() const = 0;
  // Rewinding is not supported by default.
  virtual void Reset();
};

class Routine;

namespace internal {

struct RoutinePromise;

// Owns the coroutine frame; shared by every copy of the Routine that made it.
class CoroutineRoutine final : public IRoutine {
 public:
  explicit CoroutineRoutine(std::coroutine_handle<RoutinePromise> handle) noexcept : handle_(handle) {}
  ~CoroutineRoutine() override;
  CoroutineRoutine(const CoroutineRoutine&) = delete;
  CoroutineRoutine& operator=(const CoroutineRoutine&) = delete;

  bool MoveNext() override;
  [[nodiscard]] YieldValue Current() const override;
  [[nodiscard]] bool IsDone() const noexcept;

 private:
  std::coroutine_handle<RoutinePromise> handle_;
  bool running_ = false;
};

struct RoutinePromise {
  YieldValue current;
  std::exception_ptr error;

  Routine get_return_object();
  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
  void unhandled_exception() noexcept { error = std::current_exception(); }

  std::suspend_always yield_value(std::nullptr_t) noexcept {
    current = YieldValue();
    return {};
  }
  std::suspend_always yield_value(Routine routine);
  template <class T>
  std::suspend_always yield_value(T&& value) {
    using V = std::decay_t<T>;
    if constexpr (std::is_convertible_v<V, std::shared_ptr<IRoutine>>) {
      current = YieldValue(std::shared_ptr<IRoutine>(std::forward<T>(value)));
    } else if constexpr (std::is_convertible_v<V, std::shared_ptr<IRoutineWait>>) {
      current = YieldValue(std::shared_ptr<IRoutineWait>(std::forward<T>(value)));
    } else {
      current = YieldValue::Of<V>(std::forward<T>(value));
    }
    return {};
  }
};

}  // namespace internal

// The return type of a routine function. A cheap shared handle: copies step the same routine.
// A default-constructed Routine is a null routine.
class Routine {
 public:
  using promise_type = internal::RoutinePromise;

  Routine() = default;
  Routine(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const noexcept { return state_ != nullptr; }

  bool MoveNext() { return state_ && state_->MoveNext(); }
  [[nodiscard]] YieldValue Current() const { return state_ ? state_->Current() : YieldValue(); }
  [[nodiscard]] bool IsDone() const noexcept { return !state_ || state_->IsDone(); }

  // The routine as a protocol object, for whoever steps routines; null for a null routine.
  [[nodiscard]] std::shared_ptr<IRoutine> AsRoutine() const noexcept { return state_; }
  operator std::shared_ptr<IRoutine>() const noexcept { return state_; }  // NOLINT(google-explicit-constructor)

 private:
  friend struct internal::RoutinePromise;
  explicit Routine(std::shared_ptr<internal::CoroutineRoutine> state) noexcept : state_(std::move(state)) {}

  std::shared_ptr<internal::CoroutineRoutine> state_;
};

}  // namespace engine
