#pragma once
// Objects by name, in registration order; names are compared ordinally and the first registration
// of a name wins. The registry holds references only: an object that has been destroyed stays
// registered and is found as none.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vemlo {

template <class T>
class NamedRegistry {
 public:
  // False, changing nothing, when the name is taken.
  bool Add(const std::string& name, std::shared_ptr<T> object) {
    if (Entry(name)) return false;
    entries_.emplace_back(name, std::move(object));
    return true;
  }
  void Remove(std::string_view name) {
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == name; });
  }
  void Clear() noexcept { entries_.clear(); }
  // The live object registered under the name, or null.
  [[nodiscard]] std::shared_ptr<T> Find(std::string_view name) const {
    const auto* entry = Entry(name);
    return entry && entry->second && !entry->second->IsDestroyed() ? entry->second : nullptr;
  }
  // Every registered object, dead ones included, in order.
  [[nodiscard]] std::vector<std::shared_ptr<T>> All() const {
    std::vector<std::shared_ptr<T>> all;
    all.reserve(entries_.size());
    for (const auto& entry : entries_) all.push_back(entry.second);
    return all;
  }
  [[nodiscard]] std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : entries_) names.push_back(entry.first);
    return names;
  }

 private:
  [[nodiscard]] const std::pair<std::string, std::shared_ptr<T>>* Entry(std::string_view name) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == name; });
    return it == entries_.end() ? nullptr : &*it;
  }

  std::vector<std::pair<std::string, std::shared_ptr<T>>> entries_;
};

}  // namespace vemlo
