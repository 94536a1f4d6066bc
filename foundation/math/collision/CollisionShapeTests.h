#pragma once
// The shape tests of the collision passes: a pair of primitives tested at their current poses or
// swept part of the way from the previous ones, behind a bounds reject that only ever turns away
// pairs the exact test would miss. Shared by every pass over colliders.

#include "engine/math/Scalar.h"
#include "engine/math/Vector2.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/MathExtIntersection.h"
#include "foundation/math/collision/CollisionPrimitive2D.h"

namespace vemlo::collision {

// The shape pair of two primitives: shape0 × 3 + shape1 (the values of CollisionSystem::E_VS_TYPE_2D).
enum class PairKind : int {
  RectRect = 0,
  RectCircle = 1,
  RectCapsule = 2,
  CircleRect = 3,
  CircleCircle = 4,
  CircleCapsule = 5,
  CapsuleRect = 6,
  CapsuleCircle = 7,
  CapsuleCapsule = 8,
};

inline PairKind PairKindOf(CollisionPrimitive2D::E_SHAPE shape0, CollisionPrimitive2D::E_SHAPE shape1) {
  return static_cast<PairKind>(static_cast<int>(shape0) * 3 + static_cast<int>(shape1));
}

// The shapes at the current pose, or swept `rate` of the way from the previous one.
struct CurrentPose {
  [[nodiscard]] Rectangle Rect(const CollisionPrimitive2D& p) const { return p.GetRect(); }
  [[nodiscard]] Circle2D Circle(const CollisionPrimitive2D& p) const { return p.GetCircle(); }
  [[nodiscard]] Capsule2D Capsule(const CollisionPrimitive2D& p) const { return p.GetCapsule(); }
};

struct SweptPose {
  float rate;
  [[nodiscard]] Rectangle Rect(const CollisionPrimitive2D& p) const { return p.GetLerpRect(rate); }
  [[nodiscard]] Circle2D Circle(const CollisionPrimitive2D& p) const { return p.GetLerpCircle(rate); }
  [[nodiscard]] Capsule2D Capsule(const CollisionPrimitive2D& p) const { return p.GetLerpCapsule(rate); }
};

// The axis-aligned bounds of a shape. Every shape test that reports a hit has its two shapes' bounds
// overlapping, so bounds that lie clearly apart (by far more than the tests' rounding) mean a miss.
// Most pairs of a pass are such misses, and the pass never reads the records of a miss.
struct Bounds {
  engine::Vector2 min, max;
};

inline Bounds BoundsOf(const Rectangle& r) { return {r.m_Min, r.m_Max}; }
inline Bounds BoundsOf(const Circle2D& c) {
  const engine::Vector2 reach{c.m_Radius, c.m_Radius};
  return {c.m_Position - reach, c.m_Position + reach};
}
inline Bounds BoundsOf(const Capsule2D& c) {
  const engine::Vector2 reach{c.m_Radius, c.m_Radius};
  return {engine::Vector2::Min(c.m_Position0, c.m_Position1) - reach, engine::Vector2::Max(c.m_Position0, c.m_Position1) + reach};
}

inline bool ClearlyApart(float lo0, float hi0, float lo1, float hi1) {
  const float tolerance = 1e-4f * (1.0f + engine::math::Abs(hi0) + engine::math::Abs(hi1));
  return lo1 > hi0 + tolerance || lo0 > hi1 + tolerance;
}

template <class Shape0, class Shape1>
bool CertainlyApart(const Shape0& shape0, const Shape1& shape1) {
  const Bounds a = BoundsOf(shape0);
  const Bounds b = BoundsOf(shape1);
  return ClearlyApart(a.min.x, a.max.x, b.min.x, b.max.x) || ClearlyApart(a.min.y, a.max.y, b.min.y, b.max.y);
}

// Two circles need no bounds: their centres' distance tells, with the same wide margin.
inline bool CertainlyApart(const Circle2D& a, const Circle2D& b) {
  const float dx = b.m_Position.x - a.m_Position.x;
  const float dy = b.m_Position.y - a.m_Position.y;
  const float reach = a.m_Radius + b.m_Radius;
  return dx * dx + dy * dy > reach * reach * 1.0001f;
}

// The shape test of two shapes, unless their bounds already tell a miss.
template <class Shape0, class Shape1>
bool Test(const Shape0& shape0, const Shape1& shape1, MathExt::IntersectInfo& result0, MathExt::IntersectInfo& result1) {
  return !CertainlyApart(shape0, shape1) && MathExt::FindIntersection(shape0, shape1, result0, result1);
}

// One shape test per pair of shape sources (a source gives a side's Rect(), Circle() or Capsule());
// the record of each side goes to its own info, whichever order the test takes its operands in. The
// records are only meaningful on a hit.
template <class Side0, class Side1>
bool TestShapes(PairKind kind, const Side0& side0, const Side1& side1, MathExt::IntersectInfo& info0, MathExt::IntersectInfo& info1) {
  switch (kind) {
    case PairKind::RectRect: return MathExt::FindIntersection(side0.Rect(), side1.Rect(), info0, info1);
    case PairKind::RectCircle: return Test(side0.Rect(), side1.Circle(), info0, info1);
    case PairKind::RectCapsule: return Test(side0.Rect(), side1.Capsule(), info0, info1);
    case PairKind::CircleRect: return Test(side1.Rect(), side0.Circle(), info1, info0);
    case PairKind::CircleCircle: return Test(side0.Circle(), side1.Circle(), info0, info1);
    case PairKind::CircleCapsule: return Test(side0.Circle(), side1.Capsule(), info0, info1);
    case PairKind::CapsuleRect: return Test(side1.Rect(), side0.Capsule(), info1, info0);
    case PairKind::CapsuleCircle: return Test(side1.Circle(), side0.Capsule(), info1, info0);
    case PairKind::CapsuleCapsule: return Test(side0.Capsule(), side1.Capsule(), info0, info1);
  }
  return false;
}

// A primitive read through its (overridable) getters at a pose, every time a test asks.
template <class Pose>
struct GetterSide {
  const Pose& pose;
  const CollisionPrimitive2D& prim;
  [[nodiscard]] Rectangle Rect() const { return pose.Rect(prim); }
  [[nodiscard]] Circle2D Circle() const { return pose.Circle(prim); }
  [[nodiscard]] Capsule2D Capsule() const { return pose.Capsule(prim); }
};

template <class Pose>
bool TestPrimitives(const Pose& pose, const CollisionPrimitive2D& prim0, const CollisionPrimitive2D& prim1, MathExt::IntersectInfo& info0,
                    MathExt::IntersectInfo& info1) {
  return TestShapes(PairKindOf(prim0.GetShape(), prim1.GetShape()), GetterSide<Pose>{pose, prim0}, GetterSide<Pose>{pose, prim1}, info0,
                    info1);
}

}  // namespace vemlo::collision
