#pragma once
// An ordered list of colliders that counts its changes, so a pass that must not see the list change
// under it can tell when a callback changed it (Version).

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/CheckedList.h"
#include "engine/Errors.h"
#include "foundation/math/collision/CollisionCollider2D.h"

namespace vemlo {

class CollisionColliderList : private engine::CheckedList<std::shared_ptr<CollisionCollider2D>> {
  using List = engine::CheckedList<std::shared_ptr<CollisionCollider2D>>;

 public:
  using ColliderPtr = std::shared_ptr<CollisionCollider2D>;

  using List::begin;
  using List::Clear;
  using List::Contains;
  using List::Count;
  using List::Empty;
  using List::end;
  using List::Remove;  // the first occurrence; false when there was none
  using List::Version;

  // An index past the end is std::out_of_range.
  [[nodiscard]] const ColliderPtr& operator[](std::size_t index) const {
    if (index >= Count()) throw std::out_of_range("Collider index " + std::to_string(index) + " is out of range.");
    return List::operator[](index);
  }

  void Add(ColliderPtr collider) {
    if (!collider) throw engine::ArgumentNullError("CollisionColliderList: the collider to add is null");
    List::Add(std::move(collider));
  }
};

}  // namespace vemlo
