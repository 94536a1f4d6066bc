#pragma once
// One shape of a 2D collider — a rectangle, a circle or a capsule — in the collider's local space,
// with the collider's current and previous pose copied in so the shape can be read at either pose or
// swept between them. Rectangles only move (they stay axis-aligned); circles and capsules also turn
// counter-clockwise by the collider's angle in degrees.
//
// The shape getters are virtual: a subclass that overrides them changes the swept shapes too.

#include <atomic>
#include <cstdint>

#include "engine/math/Vector2.h"
#include "foundation/math/Geometry.h"

namespace vemlo {

class CollisionPrimitive2D {
 public:
  enum class E_SHAPE : std::int32_t { RECT = 0, CIRCLE = 1, CAPSULE = 2, NUM = 3 };

  explicit CollisionPrimitive2D(const Rectangle& rect);
  explicit CollisionPrimitive2D(const Circle2D& circle);
  explicit CollisionPrimitive2D(const Capsule2D& capsule);
  virtual ~CollisionPrimitive2D() = default;

  [[nodiscard]] E_SHAPE GetShape() const noexcept { return m_Shape; }
  // Set by the first pose update.
  [[nodiscard]] bool IsInitialized() const noexcept { return m_IsInitialized; }

  // The shape at the current and at the previous pose.
  [[nodiscard]] virtual Rectangle GetRect() const;
  [[nodiscard]] virtual Rectangle GetPrevRect() const;
  [[nodiscard]] virtual Circle2D GetCircle() const;
  [[nodiscard]] virtual Circle2D GetPrevCircle() const;
  [[nodiscard]] virtual Capsule2D GetCapsule() const;
  [[nodiscard]] virtual Capsule2D GetPrevCapsule() const;

  // The shape as authored, in the collider's local space.
  [[nodiscard]] const Rectangle& GetOrgRect() const noexcept { return m_Rect; }
  [[nodiscard]] const Circle2D& GetOrgCircle() const noexcept { return m_Circle; }
  [[nodiscard]] const Capsule2D& GetOrgCapsule() const noexcept { return m_Capsule; }

  // The shape `rate` (clamped to [0, 1]) of the way from the previous pose to the current one; the
  // radius is the current shape's.
  [[nodiscard]] Rectangle GetLerpRect(float rate) const;
  [[nodiscard]] Circle2D GetLerpCircle(float rate) const;
  [[nodiscard]] Capsule2D GetLerpCapsule(float rate) const;

  // Takes the collider's pose.
  void UpdatePrimitive(const engine::Vector2& pos, const engine::Vector2& prevPos, float angle, float prevAngle);

  // Moves on with every pose update of any primitive and every change of any collider's primitive
  // list: a pass that keeps copies of shapes knows they still hold while it has not moved.
  [[nodiscard]] static std::uint64_t ShapeEpoch() noexcept { return s_ShapeEpoch.load(std::memory_order_relaxed); }
  static std::uint64_t AdvanceShapeEpoch() noexcept { return s_ShapeEpoch.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The epoch of this primitive's last pose update.
  [[nodiscard]] std::uint64_t PoseStamp() const noexcept { return m_PoseStamp; }

  // v turned counter-clockwise by `angle` degrees.
  [[nodiscard]] static engine::Vector2 TurnVector2(const engine::Vector2& srcVec, float angle);

 protected:
  // A local point placed by the current or the previous pose.
  [[nodiscard]] engine::Vector2 ApplyColliderPositionAngle(const engine::Vector2& srcVec) const;
  [[nodiscard]] engine::Vector2 ApplyPrevColliderPositionAngle(const engine::Vector2& srcVec) const;
  // Places the primitive at rest: previous pose = current pose.
  void InitPrimitive(const engine::Vector2& pos, float angle);

 private:
  bool m_IsInitialized = false;
  E_SHAPE m_Shape;
  Rectangle m_Rect{};
  Circle2D m_Circle;
  Capsule2D m_Capsule;
  engine::Vector2 m_ColliderPosition;
  engine::Vector2 m_PrevColliderPosition;
  float m_ColliderAngle = 0.0f;
  float m_PrevColliderAngle = 0.0f;
  // The turns of both angles, worked out when the pose changes rather than in every shape getter
  // (the passes read each shape once per pair); exactly what TurnVector2 would compute.
  struct Turn {
    float cos = 1.0f;
    float sin = 0.0f;
    [[nodiscard]] static Turn Of(float angle);
    [[nodiscard]] engine::Vector2 Apply(const engine::Vector2& v) const { return {v.x * cos - v.y * sin, v.x * sin + v.y * cos}; }
  };
  Turn m_Turn;
  Turn m_PrevTurn;
  std::uint64_t m_PoseStamp = 0;

  static inline std::atomic<std::uint64_t> s_ShapeEpoch{0};
};

}  // namespace vemlo
