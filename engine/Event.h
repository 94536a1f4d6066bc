#pragma once
// A multicast event. Raising works on a snapshot of the handler list, so a handler may add or remove
// handlers (itself included) without disturbing the raise in progress; the snapshot is shared, not
// copied, so raising allocates nothing.

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "engine/Delegate.h"
#include "engine/DelegateList.h"

namespace engine {

template <class... Args>
class Event {
 public:
  using Handler = Delegate<void(Args...)>;

  void Add(Handler handler) { handlers_.Add(std::move(handler)); }
  // Removes the first handler equal to `handler`; false when there was none.
  bool Remove(const Handler& handler) { return handlers_.Remove(handler); }
  void Clear() noexcept { handlers_.Clear(); }
  [[nodiscard]] std::size_t Count() const noexcept { return handlers_.Count(); }
  [[nodiscard]] bool Empty() const noexcept { return handlers_.Empty(); }
  [[nodiscard]] bool Contains(const Handler& handler) const { return handlers_.Contains(handler); }

  // Calls every handler in the order added. A throwing handler stops the raise and propagates.
  void Raise(Args... args) const {
    const auto snapshot = handlers_.TakeSnapshot();  // alive even if a handler replaces the list
    if (!snapshot) return;
    for (const auto& handler : *snapshot) handler(args...);
  }
  void operator()(Args... args) const { Raise(args...); }

  // Calls every handler in the order added; a handler that throws is reported to `on_error` (with
  // the current exception) and the raise goes on with the next one.
  template <class OnError>
  void RaiseGuarded(OnError&& on_error, Args... args) const {
    const auto snapshot = handlers_.TakeSnapshot();
    if (!snapshot) return;
    for (const auto& handler : *snapshot) {
      try {
        handler(args...);
      } catch (...) {
        on_error(std::current_exception());
      }
    }
  }

  Event& operator+=(Handler handler) {
    Add(std::move(handler));
    return *this;
  }
  Event& operator-=(const Handler& handler) {
    Remove(handler);
    return *this;
  }

 private:
  DelegateList<Handler> handlers_;
};

}  // namespace engine
