#pragma once
// The components an engine service works on (bodies, colliders, animation controllers), in the order
// they joined. Components join when they become active and enabled and leave when they stop being
// so; the service walks a snapshot, so the callbacks it runs may change the registry meanwhile.

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/Object.h"

namespace engine {

template <class T>
class ComponentRegistry {
 public:
  // Adding a member twice keeps it once, in its first place.
  void Add(T& component) {
    const auto known = std::find_if(members_.begin(), members_.end(), [&](const Ref<T>& m) { return Is(m, component); });
    if (known == members_.end()) members_.push_back(RefTo(&component));
  }
  // Also forgets members that died without leaving.
  void Remove(const T& component) {
    std::erase_if(members_, [&](const Ref<T>& m) { return !m || Is(m, component); });
  }
  // The live members, in order.
  void Snapshot(std::vector<std::shared_ptr<T>>& out) const {
    out.clear();
    for (const auto& member : members_)
      if (auto live = member.Lock()) out.push_back(std::move(live));
  }
  [[nodiscard]] const std::vector<Ref<T>>& Members() const noexcept { return members_; }

 private:
  static bool Is(const Ref<T>& member, const T& component) { return member.Lock().get() == &component; }

  std::vector<Ref<T>> members_;
};

}  // namespace engine
