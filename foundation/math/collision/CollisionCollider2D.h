#pragma once
// A 2D collider: an ordered list of primitives moved together by the collider's pose. The collider
// keeps its current and previous pose; the collision system copies both into the primitives before
// each pass, so the passes can sweep each shape from where it was to where it is.
//
// The primitive list must not change while a pass walks it (from inside a collision callback): the
// pass notices and stops with InvalidOperationError.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math/Vector2.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/collision/CollisionPrimitive2D.h"

namespace vemlo {

class CollisionCollider2D {
 public:
  using PrimitivePtr = std::shared_ptr<CollisionPrimitive2D>;

  // The poses are taken by value: an argument may be one of this collider's own fields
  // (UpdateCollider(GetPrevPosition()) moves it back; passing the two positions swapped swaps them).
  // Previous pose := current pose; the new position, at angle 0.
  void UpdateCollider(engine::Vector2 pos);
  // Previous pose := current pose; the new pose.
  void UpdateCollider(engine::Vector2 pos, float angle);
  // Both poses as given.
  void UpdateCollider(engine::Vector2 pos, engine::Vector2 prevPos, float angle, float prevAngle);
  // Both positions as given, both angles 0.
  void UpdateCollider(engine::Vector2 pos, engine::Vector2 prevPos);
  // Moves the current position and copies the pose into the primitives at once, so what is left of
  // this frame's passes sees it.
  void SetColliderPosition(const engine::Vector2& pos);
  // Copies the pose into every primitive.
  void UpdatePrimitives();

  [[nodiscard]] const engine::Vector2& GetPosition() const noexcept { return m_Position; }
  [[nodiscard]] const engine::Vector2& GetPrevPosition() const noexcept { return m_PrevPosition; }
  [[nodiscard]] float GetAngle() const noexcept { return m_Angle; }
  [[nodiscard]] float GetPrevAngle() const noexcept { return m_PrevAngle; }
  // Set by every pose update.
  [[nodiscard]] bool IsInitialized() const noexcept { return m_IsInitialized; }

  [[nodiscard]] const std::vector<PrimitivePtr>& GetPrimitives() const noexcept { return m_Primitives; }
  // Appends (the same primitive may be added twice).
  void AddPrimitive(PrimitivePtr prim);
  // Makes a primitive of that shape and appends it.
  PrimitivePtr AddPrimitive(const Rectangle& rect);
  PrimitivePtr AddPrimitive(const Circle2D& circle);
  PrimitivePtr AddPrimitive(const Capsule2D& capsule);
  // Removes the first occurrence; false when there was none.
  bool RemovePrimitive(const PrimitivePtr& prim);
  void ClearPrimitives();

  // Changes with every change of the primitive list (how a pass notices one).
  [[nodiscard]] std::uint64_t PrimitivesVersion() const noexcept { return m_PrimitivesVersion; }

 protected:
  void InitCollider() noexcept { m_IsInitialized = true; }

 private:
  bool m_IsInitialized = false;
  std::vector<PrimitivePtr> m_Primitives;
  engine::Vector2 m_Position;
  engine::Vector2 m_PrevPosition;
  float m_Angle = 0.0f;
  float m_PrevAngle = 0.0f;
  std::uint64_t m_PrimitivesVersion = 0;
};

}  // namespace vemlo
