/*
 * Steps a coroutine from outside: MoveNext resumes the frame, the promise records the yielded
 * value or the escaped exception, and MoveNext reports or rethrows it to the caller.
 */
#include "engine/Routine.h"

#include "engine/Errors.h"

namespace engine {

void IRoutine::Reset() { throw NotSupportedError("a routine cannot be rewound; start a new one"); }

namespace internal {

Routine RoutinePromise::get_return_object() {
  return Routine(std::make_shared<CoroutineRoutine>(std::coroutine_handle<RoutinePromise>::from_promise(*this)));
}

std::suspend_always RoutinePromise::yield_value(Routine routine) {
  current = YieldValue(routine.AsRoutine());
  return {};
}

CoroutineRoutine::~CoroutineRoutine() {
  // The final suspend keeps a finished frame allocated, so its state stays readable until this
  // call frees it.
  if (handle_) handle_.destroy();
}

bool CoroutineRoutine::MoveNext() {
  if (handle_.done()) return false;
  // Resuming a coroutine from inside itself is undefined; refuse it instead.
  if (running_) throw InvalidOperationError("A routine cannot advance itself.");
  running_ = true;
  // Cleared first, so Current is null once the body ends instead of repeating the last yield.
  handle_.promise().current = YieldValue();
  handle_.resume();
  running_ = false;
  // Taking the error out makes it surface once; the coroutine is then done, and later calls return
  // false.
  if (auto error = std::exchange(handle_.promise().error, nullptr)) std::rethrow_exception(error);
  return !handle_.done();
}

YieldValue CoroutineRoutine::Current() const { return handle_.promise().current; }

bool CoroutineRoutine::IsDone() const noexcept { return handle_.done(); }

}  // namespace internal
}  // namespace engine
