#pragma once
// An ordered list of comparable callbacks (duplicates allowed) that is walked over a snapshot: a
// callback may add or remove callbacks, and the walk in progress goes on over the list as it was.
// Taking a snapshot shares the list instead of copying it, so walking allocates nothing; only adding
// and removing copy.

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/Delegate.h"
#include "engine/Errors.h"

namespace vemlo {

template <class Callback>
class CallbackList {
 public:
  using Snapshot = std::shared_ptr<const std::vector<Callback>>;

  void Add(Callback callback) {
    if (!callback) throw engine::ArgumentNullError("Value cannot be null. (Parameter 'callback')");
    auto next = std::make_shared<std::vector<Callback>>(Items());
    next->push_back(std::move(callback));
    m_Items = std::move(next);
  }

  // Removes the first equal callback; false when there was none.
  bool Remove(const Callback& callback) {
    const auto& current = Items();
    const auto it = std::find(current.begin(), current.end(), callback);
    if (it == current.end()) return false;
    auto next = std::make_shared<std::vector<Callback>>(current);
    next->erase(next->begin() + (it - current.begin()));
    m_Items = std::move(next);
    return true;
  }

  void Clear() noexcept { m_Items.reset(); }
  [[nodiscard]] bool Empty() const noexcept { return !m_Items || m_Items->empty(); }
  [[nodiscard]] std::size_t Count() const noexcept { return m_Items ? m_Items->size() : 0; }
  // The list as it is now; null when empty.
  [[nodiscard]] Snapshot TakeSnapshot() const noexcept { return m_Items; }

 private:
  const std::vector<Callback>& Items() const {
    static const std::vector<Callback> kEmpty;
    return m_Items ? *m_Items : kEmpty;
  }

  Snapshot m_Items;
};

}  // namespace vemlo
