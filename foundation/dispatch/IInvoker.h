#pragma once
// Invokers: callbacks that carry an argument of their own. `ActionWithArgument<T, Given...>` holds an
// action and a stored T, and its `invoke` passes the given arguments and then the stored one, so the
// stored argument is always the action's last parameter. Priority tasks and the thread-pool wrapper
// keep their bound-argument handlers as lists of invokers; `InvoerUtil::Invoke` runs such a list.

#include <cstddef>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Delegate.h"

namespace vemlo {

// IInvoker<> takes nothing, IInvoker<T> one T, IInvoker<T, U> a T and a U.
template <class... Given>
class IInvoker {
 public:
  virtual ~IInvoker() = default;
  virtual void invoke(Given... given) = 0;
};

template <class... Given>
using InvokerList = std::vector<std::shared_ptr<IInvoker<Given...>>>;

// ActionWithArgument<T> is an IInvoker<>, ActionWithArgument<T, U> an IInvoker<U>,
// ActionWithArgument<T, U, V> an IInvoker<U, V>; the first type parameter is the stored one.
template <class T, class... Given>
class ActionWithArgument final : public IInvoker<Given...> {
 public:
  using Action = engine::Delegate<void(Given..., T)>;

  ActionWithArgument(Action action, T argument) : m_Action(std::move(action)), m_InheritArgument(std::move(argument)) {}

  static std::shared_ptr<ActionWithArgument> Create(Action action, T argument) {
    return std::make_shared<ActionWithArgument>(std::move(action), std::move(argument));
  }

  void invoke(Given... given) override { m_Action(std::forward<Given>(given)..., m_InheritArgument); }

 private:
  Action m_Action;
  T m_InheritArgument;
};

class InvoerUtil {
 public:
  // Invokes entries 0 to count - 1 in order, the count read before the first call: an entry appended
  // meanwhile is not invoked by this walk, and one removed meanwhile ends it (nothing is read past
  // the end). A throwing invoker ends the walk.
  template <class... Given>
  static void Invoke(const InvokerList<Given...>& list, const Given&... given) {
    Walk(list, [&](IInvoker<Given...>& invoker) { invoker.invoke(given...); });
  }

  // The same walk with every call guarded: an invoker that throws is reported to `on_error` (with
  // the current exception) and the walk goes on.
  template <class OnError, class... Given>
  static void InvokeGuarded(const InvokerList<Given...>& list, OnError&& on_error, const Given&... given) {
    Walk(list, [&](IInvoker<Given...>& invoker) {
      try {
        invoker.invoke(given...);
      } catch (...) {
        on_error(std::current_exception());
      }
    });
  }

 private:
  template <class... Given, class Call>
  static void Walk(const InvokerList<Given...>& list, Call&& call) {
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count && i < list.size(); ++i) {
      const auto invoker = list[i];  // stays alive whatever the call does to the list
      if (invoker) call(*invoker);
    }
  }
};

}  // namespace vemlo
