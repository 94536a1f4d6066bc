#pragma once
// The function of a CALLBACK parameter: told the state a transition leaves and the one it targets,
// it answers whether the condition's callback holds. It is multicast: invoking it calls every
// function it holds in the order added and answers the last result. A handler is a value that
// shares its list, like an immutable delegate: combining or removing makes a new handler, so a
// parameter copied from another keeps the functions it had.
//
// The list is counted by the handlers that share it, and a handler is one pointer wide: every
// parameter copy of a state machine carries one, mostly empty, in the few bytes a frame reads.

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Delegate.h"

namespace vemlo {

class FsmConditionEventHandler {
 public:
  using Function = engine::Delegate<bool(int fromStateId, int ToStateId)>;

  FsmConditionEventHandler() = default;
  FsmConditionEventHandler(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): no function
  FsmConditionEventHandler(Function function);  // NOLINT(google-explicit-constructor)
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, FsmConditionEventHandler> && std::is_constructible_v<Function, F>)
  FsmConditionEventHandler(F&& function)  // NOLINT(google-explicit-constructor)
      : FsmConditionEventHandler(Function(std::forward<F>(function))) {}

  FsmConditionEventHandler(const FsmConditionEventHandler& other) noexcept : m_Shared(other.m_Shared) { Retain(); }
  FsmConditionEventHandler(FsmConditionEventHandler&& other) noexcept : m_Shared(std::exchange(other.m_Shared, nullptr)) {}
  FsmConditionEventHandler& operator=(FsmConditionEventHandler other) noexcept {
    std::swap(m_Shared, other.m_Shared);
    return *this;
  }
  ~FsmConditionEventHandler() { Release(); }

  // This handler's functions followed by `function`.
  [[nodiscard]] FsmConditionEventHandler Combine(Function function) const;
  // This handler without the last function equal to `function`.
  [[nodiscard]] FsmConditionEventHandler Remove(const Function& function) const;

  // Calls every function in order and answers the last result; an empty handler is a null-reference
  // error.
  bool operator()(int fromStateId, int ToStateId) const;
  explicit operator bool() const noexcept { return m_Shared != nullptr; }
  [[nodiscard]] std::size_t Count() const noexcept { return m_Shared ? m_Shared->functions.size() : 0; }

  // Equal when both hold the same functions in the same order.
  friend bool operator==(const FsmConditionEventHandler& a, const FsmConditionEventHandler& b);
  friend bool operator==(const FsmConditionEventHandler& a, std::nullptr_t) noexcept { return !a; }

 private:
  using List = std::vector<Function>;
  // A list and the number of handlers that share it; never empty, never changed once made.
  struct Shared {
    std::atomic<std::size_t> handlers{1};
    List functions;
  };
  // A handler of a new list (none for an empty one).
  static FsmConditionEventHandler Of(List functions);

  void Retain() const noexcept {
    if (m_Shared) m_Shared->handlers.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() noexcept {
    if (m_Shared && m_Shared->handlers.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_Shared;
    m_Shared = nullptr;
  }

  Shared* m_Shared = nullptr;  // null when it holds none
};

}  // namespace vemlo
