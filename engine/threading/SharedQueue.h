#pragma once
// A first-in-first-out queue that any thread may feed and drain. Items leave in the order the queue
// accepted them, across every producer. No lock is held while the caller uses an item.

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace engine {

template <class T>
class SharedQueue {
 public:
  void Enqueue(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }

  // Takes the oldest item; false when the queue is empty.
  bool TryPop(T& out) {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return false;
    out = std::move(items_.front());
    items_.pop_front();
    return true;
  }

  [[nodiscard]] bool IsEmpty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
  }
  [[nodiscard]] std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  void Clear() {
    std::deque<T> gone;
    {
      std::lock_guard lock(mutex_);
      gone.swap(items_);
    }
    // `gone` is destroyed here, outside the lock: an item's destructor may enqueue again.
  }

 private:
  mutable std::mutex mutex_;
  std::deque<T> items_;
};

}  // namespace engine
