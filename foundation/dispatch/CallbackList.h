#pragma once
// The handlers of one event: plain handlers and bound-argument invokers (the two lists a task keeps
// per event). Raising calls every plain handler in the order added, then every invoker in the order
// added, whatever the order in which the two kinds were added. Both kinds are walked over what was
// there when the raise began: a handler added meanwhile waits for the next raise.

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/Delegate.h"
#include "engine/Event.h"
#include "foundation/dispatch/IInvoker.h"

namespace vemlo {

namespace internal {
// Writes "Exception in <where>: <error>" to the engine log; never throws.
void ReportHandlerError(std::string_view where, const std::exception_ptr& error) noexcept;
}  // namespace internal

template <class... Args>
class CallbackList {
 public:
  using Handler = engine::Delegate<void(Args...)>;

  // An empty handler changes nothing.
  void Add(Handler handler) { m_Plain.Add(std::move(handler)); }
  // A handler that also gets `arg`, after the event's own arguments.
  template <class A>
  void Add(std::type_identity_t<engine::Delegate<void(Args..., A)>> handler, A arg) {
    if (handler) m_Bound.push_back(ActionWithArgument<A, Args...>::Create(std::move(handler), std::move(arg)));
  }

  // Unguarded: a handler that throws ends the raise, and the error reaches the caller.
  void Raise(const Args&... args) const {
    m_Plain.Raise(args...);
    InvoerUtil::Invoke(m_Bound, args...);
  }
  // Every call guarded: a handler that throws is reported as "Exception in <where>: ..." and the
  // next one runs.
  void RaiseGuarded(std::string_view where, const Args&... args) const {
    const auto report = [where](const std::exception_ptr& e) { internal::ReportHandlerError(where, e); };
    m_Plain.RaiseGuarded(report, args...);
    InvoerUtil::InvokeGuarded(m_Bound, report, args...);
  }

  [[nodiscard]] std::size_t Count() const noexcept { return m_Plain.Count() + m_Bound.size(); }

 private:
  engine::Event<Args...> m_Plain;
  InvokerList<Args...> m_Bound;
};

}  // namespace vemlo
