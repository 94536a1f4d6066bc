#pragma once
// The common views of pending work, the promise-style handler interface, and the result wrapper
// that ends a chain early.

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/Delegate.h"

namespace vemlo {

// What failed callbacks receive: the error that failed the work.
using Exception = std::exception_ptr;

class IAsyncCompleted {
 public:
  virtual ~IAsyncCompleted() = default;
  [[nodiscard]] virtual bool IsDone() const = 0;
};

class IAsyncTask : public IAsyncCompleted {
 public:
  [[nodiscard]] virtual bool IsSucess() const = 0;
  [[nodiscard]] virtual bool IsFailed() const = 0;
  [[nodiscard]] virtual float Progress() const = 0;
};

// Handlers of one kind of promise, each returning the promise itself. The forms with a bound
// argument are member templates of the implementing classes.
template <class R, class T, class... U>
class IFeaturePromise;

template <class R, class T>
class IFeaturePromise<R, T> {
 public:
  virtual ~IFeaturePromise() = default;
  virtual std::shared_ptr<R> then(engine::Delegate<void(T)> callback) = 0;
  virtual std::shared_ptr<R> failed(engine::Delegate<void(Exception)> callback) = 0;
  virtual std::shared_ptr<R> finished(engine::Delegate<void()> callback) = 0;
};

template <class R, class T, class U>
class IFeaturePromise<R, T, U> {
 public:
  virtual ~IFeaturePromise() = default;
  virtual std::shared_ptr<R> then(engine::Delegate<void(T, U)> callback) = 0;
};

class ITaskReturnValue {
 public:
  virtual ~ITaskReturnValue() = default;
  [[nodiscard]] virtual bool ToEnd() const = 0;
};

// A task result with an end mark: a task whose result is end-marked finishes its chain after its
// own completion handlers, and the tasks behind it only get their finished handlers.
template <class U>
class TaskReturnValue final : public ITaskReturnValue {
 public:
  TaskReturnValue(U result, bool toEnd) : Value(std::move(result)), m_ToEnd(toEnd) {}
  explicit TaskReturnValue(U result) : TaskReturnValue(std::move(result), false) {}

  [[nodiscard]] bool ToEnd() const override { return m_ToEnd; }

  U Value;

 private:
  bool m_ToEnd;
};

template <class... Ts>
class PriorityTask;

// Made by the host for systems that need to build a task of their own kind (re-authentication).
template <class T>
class IPriorityTaskCreator {
 public:
  virtual ~IPriorityTaskCreator() = default;
  virtual std::shared_ptr<PriorityTask<T>> Create() = 0;
};

namespace internal {

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// Whether a result is an object carrying the end mark. Values (ints, bools, records) never are.
template <class R>
[[nodiscard]] bool IsEndMarked(const R& result) {
  if constexpr (IsSharedPtr<R>::value) {
    using X = typename R::element_type;
    if constexpr (std::is_base_of_v<ITaskReturnValue, X>) {
      return result && result->ToEnd();
    } else if constexpr (std::is_polymorphic_v<X>) {
      const auto* marked = dynamic_cast<const ITaskReturnValue*>(result.get());
      return marked && marked->ToEnd();
    }
  }
  return false;
}

}  // namespace internal
}  // namespace vemlo
