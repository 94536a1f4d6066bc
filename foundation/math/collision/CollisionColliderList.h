#pragma once
// An ordered list of colliders that counts its changes, so a pass that must not see the list change
// under it can tell when a callback changed it.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Errors.h"
#include "foundation/math/collision/CollisionCollider2D.h"

namespace vemlo {

class CollisionColliderList {
 public:
  using ColliderPtr = std::shared_ptr<CollisionCollider2D>;

  [[nodiscard]] std::size_t Count() const noexcept { return m_Colliders.size(); }
  [[nodiscard]] bool Empty() const noexcept { return m_Colliders.empty(); }
  [[nodiscard]] const ColliderPtr& operator[](std::size_t index) const { return m_Colliders.at(index); }
  [[nodiscard]] bool Contains(const ColliderPtr& collider) const {
    return std::find(m_Colliders.begin(), m_Colliders.end(), collider) != m_Colliders.end();
  }
  [[nodiscard]] auto begin() const noexcept { return m_Colliders.begin(); }
  [[nodiscard]] auto end() const noexcept { return m_Colliders.end(); }

  void Add(ColliderPtr collider) {
    if (!collider) throw engine::ArgumentNullError("Value cannot be null. (Parameter 'collider')");
    m_Colliders.push_back(std::move(collider));
    ++m_Version;
  }
  // Removes the first occurrence; false when there was none.
  bool Remove(const ColliderPtr& collider) {
    const auto it = std::find(m_Colliders.begin(), m_Colliders.end(), collider);
    if (it == m_Colliders.end()) return false;
    m_Colliders.erase(it);
    ++m_Version;
    return true;
  }
  void Clear() noexcept {
    m_Colliders.clear();
    ++m_Version;
  }

  [[nodiscard]] std::uint64_t Version() const noexcept { return m_Version; }

 private:
  std::vector<ColliderPtr> m_Colliders;
  std::uint64_t m_Version = 0;
};

}  // namespace vemlo
