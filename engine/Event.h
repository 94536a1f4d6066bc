#pragma once
// A multicast event. Raising works on a snapshot of the handler list, so a handler may add or remove
// handlers (itself included) without disturbing the raise in progress; the snapshot is shared, not
// copied, so raising allocates nothing.

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "engine/Delegate.h"

namespace engine {

template <class... Args>
class Event {
 public:
  using Handler = Delegate<void(Args...)>;

  void Add(Handler handler) {
    if (!handler) return;
    auto next = std::make_shared<std::vector<Handler>>(Handlers());
    next->push_back(std::move(handler));
    handlers_ = std::move(next);
  }

  // Removes the first handler equal to `handler`; false when there was none.
  bool Remove(const Handler& handler) {
    const auto& current = Handlers();
    const auto it = std::find(current.begin(), current.end(), handler);
    if (it == current.end()) return false;
    auto next = std::make_shared<std::vector<Handler>>(current);
    next->erase(next->begin() + (it - current.begin()));
    handlers_ = std::move(next);
    return true;
  }

  void Clear() noexcept { handlers_.reset(); }
  [[nodiscard]] std::size_t Count() const noexcept { return handlers_ ? handlers_->size() : 0; }
  [[nodiscard]] bool Empty() const noexcept { return Count() == 0; }
  [[nodiscard]] bool Contains(const Handler& handler) const {
    const auto& current = Handlers();
    return std::find(current.begin(), current.end(), handler) != current.end();
  }

  // Calls every handler in the order added. A throwing handler stops the raise and propagates.
  void Raise(Args... args) const {
    const auto snapshot = handlers_;  // keeps the list alive even if a handler replaces it
    if (!snapshot) return;
    for (const auto& handler : *snapshot) handler(args...);
  }
  void operator()(Args... args) const { Raise(args...); }

  // Calls every handler in the order added; a handler that throws is reported to `on_error` (with
  // the current exception) and the raise goes on with the next one.
  template <class OnError>
  void RaiseGuarded(OnError&& on_error, Args... args) const {
    const auto snapshot = handlers_;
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
  const std::vector<Handler>& Handlers() const {
    static const std::vector<Handler> kEmpty;
    return handlers_ ? *handlers_ : kEmpty;
  }

  std::shared_ptr<const std::vector<Handler>> handlers_;
};

}  // namespace engine
