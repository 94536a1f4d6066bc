#pragma once
// An ordered list of comparable callbacks (duplicates allowed) that is walked over a snapshot: a
// callback may add or remove callbacks, and the walk in progress goes on over the list as it was.
// Taking a snapshot shares the list instead of copying it, so walking allocates nothing; only adding
// and removing copy. Events and the collision system's filter and callback lists are built on it.

#include <algorithm>
#include <memory>
#include <vector>

namespace engine {

template <class Callback>
class DelegateList {
 public:
  using Snapshot = std::shared_ptr<const std::vector<Callback>>;

  // An empty callback changes nothing.
  void Add(Callback callback) {
    if (!callback) return;
    auto next = std::make_shared<std::vector<Callback>>(Items());
    next->push_back(std::move(callback));
    items_ = std::move(next);
  }

  // Removes the first equal callback; false when there was none.
  bool Remove(const Callback& callback) {
    const auto& current = Items();
    const auto it = std::find(current.begin(), current.end(), callback);
    if (it == current.end()) return false;
    auto next = std::make_shared<std::vector<Callback>>(current);
    next->erase(next->begin() + (it - current.begin()));
    items_ = std::move(next);
    return true;
  }

  void Clear() noexcept { items_.reset(); }
  [[nodiscard]] bool Empty() const noexcept { return !items_ || items_->empty(); }
  [[nodiscard]] std::size_t Count() const noexcept { return items_ ? items_->size() : 0; }
  [[nodiscard]] bool Contains(const Callback& callback) const {
    const auto& current = Items();
    return std::find(current.begin(), current.end(), callback) != current.end();
  }
  // The list as it is now; null when empty. Holding it keeps that list alive.
  [[nodiscard]] Snapshot TakeSnapshot() const noexcept { return items_; }
  // Whether `snapshot` is the list as it is now (nothing added or removed since it was taken): a
  // walk that holds one can tell without taking another.
  [[nodiscard]] bool IsCurrent(const Snapshot& snapshot) const noexcept { return items_ == snapshot; }

 private:
  const std::vector<Callback>& Items() const {
    static const std::vector<Callback> kEmpty;
    return items_ ? *items_ : kEmpty;
  }

  Snapshot items_;
};

}  // namespace engine
