#pragma once
// A list that knows when it has changed. Walking it with ForEach while a callback adds or removes an
// entry is a defined error (InvalidOperationError), never a walk over moved memory: handler lists
// whose documented behaviour is "a list changed during a walk fails" are built on it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "engine/Errors.h"

namespace engine {

template <class T>
class CheckedList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  CheckedList() = default;
  virtual ~CheckedList() = default;
  CheckedList(const CheckedList&) = default;
  CheckedList& operator=(const CheckedList&) = default;

  void Add(T item) {
    items_.push_back(std::move(item));
    ++version_;
  }
  // Removes the first entry equal to `item`; false when there is none.
  bool Remove(const T& item) {
    const auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return false;
    items_.erase(it);
    ++version_;
    return true;
  }
  void RemoveAt(std::size_t index) {
    if (index >= items_.size()) throw ArgumentOutOfRangeError("index " + std::to_string(index) + " is past the end of a list of " + std::to_string(items_.size()));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    ++version_;
  }
  void Clear() noexcept {
    items_.clear();
    ++version_;
  }

  [[nodiscard]] bool Contains(const T& item) const { return std::find(items_.begin(), items_.end(), item) != items_.end(); }
  [[nodiscard]] std::size_t Count() const noexcept { return items_.size(); }
  [[nodiscard]] bool Empty() const noexcept { return items_.empty(); }
  [[nodiscard]] const T& operator[](std::size_t index) const {
    if (index >= items_.size()) throw ArgumentOutOfRangeError("index " + std::to_string(index) + " is past the end of a list of " + std::to_string(items_.size()));
    return items_[index];
  }
  [[nodiscard]] const_iterator begin() const noexcept { return items_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return items_.end(); }
  // Goes up with every change, so a walk of its own can tell that the list changed under it.
  [[nodiscard]] std::uint64_t Version() const noexcept { return version_; }

  // Calls `f` with every entry in order. A change of the list made meanwhile (by `f` or anything it
  // calls) fails the walk at the next entry, or at its end, with InvalidOperationError.
  template <class F>
  void ForEach(F&& f) const {
    const std::uint64_t version = version_;
    for (std::size_t i = 0;; ++i) {
      if (version_ != version) throw InvalidOperationError("The list was changed while it was being walked.");
      if (i >= items_.size()) return;
      const T item = items_[i];  // the entry stays valid whatever `f` does to the list
      f(item);
    }
  }

 private:
  std::vector<T> items_;
  std::uint64_t version_ = 0;
};

}  // namespace engine
