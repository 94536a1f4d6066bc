#pragma once
// The function of a CALLBACK parameter: told the state a transition leaves and the one it targets,
// it answers whether the condition's callback holds. It is multicast: invoking it calls every
// function it holds in the order added and answers the last result. A handler is a value that
// shares its list, like an immutable delegate: combining or removing makes a new handler, so a
// parameter copied from another keeps the functions it had.

#include <memory>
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

  // This handler's functions followed by `function`.
  [[nodiscard]] FsmConditionEventHandler Combine(Function function) const;
  // This handler without the last function equal to `function`.
  [[nodiscard]] FsmConditionEventHandler Remove(const Function& function) const;

  // Calls every function in order and answers the last result; an empty handler is a null-reference
  // error.
  bool operator()(int fromStateId, int ToStateId) const;
  explicit operator bool() const noexcept { return m_Functions != nullptr; }
  [[nodiscard]] std::size_t Count() const noexcept { return m_Functions ? m_Functions->size() : 0; }

  // Equal when both hold the same functions in the same order.
  friend bool operator==(const FsmConditionEventHandler& a, const FsmConditionEventHandler& b);
  friend bool operator==(const FsmConditionEventHandler& a, std::nullptr_t) noexcept { return !a; }

 private:
  using List = std::vector<Function>;
  explicit FsmConditionEventHandler(std::shared_ptr<const List> functions) noexcept
      : m_Functions(std::move(functions)) {}

  std::shared_ptr<const List> m_Functions;  // null when it holds none
};

}  // namespace vemlo
