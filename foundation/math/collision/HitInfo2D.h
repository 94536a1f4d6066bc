#pragma once
// One side of a reported overlap: the collider and its primitive that hit, with the contact point,
// normal and distance the shape test wrote. A snapshot of the numbers; the collider and primitive are
// the live objects (held, so they outlive the callback that receives them).

#include <memory>
#include <utility>

#include "engine/math/Vector2.h"

namespace vemlo {

class CollisionCollider2D;
class CollisionPrimitive2D;

class HitInfo2D {
 public:
  HitInfo2D(std::shared_ptr<CollisionCollider2D> collider, std::shared_ptr<CollisionPrimitive2D> primitive,
            const engine::Vector2& hitPos, const engine::Vector2& hitNormal, float distance)
      : m_Collider(std::move(collider)), m_Primitive(std::move(primitive)), m_HitPos(hitPos), m_HitNormal(hitNormal), m_Distance(distance) {}

  [[nodiscard]] const std::shared_ptr<CollisionCollider2D>& GetCollider() const noexcept { return m_Collider; }
  [[nodiscard]] const std::shared_ptr<CollisionPrimitive2D>& GetPrimitive() const noexcept { return m_Primitive; }
  [[nodiscard]] const engine::Vector2& GetHitPos() const noexcept { return m_HitPos; }
  [[nodiscard]] const engine::Vector2& GetHitNormal() const noexcept { return m_HitNormal; }
  [[nodiscard]] float GetDistance() const noexcept { return m_Distance; }

 private:
  std::shared_ptr<CollisionCollider2D> m_Collider;
  std::shared_ptr<CollisionPrimitive2D> m_Primitive;
  engine::Vector2 m_HitPos;
  engine::Vector2 m_HitNormal;
  float m_Distance;
};

}  // namespace vemlo
