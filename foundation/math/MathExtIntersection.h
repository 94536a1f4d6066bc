#pragma once
// Distances and intersection tests of MathExt between the geometric value types.
//
// Each test fills one IntersectInfo per operand (result0 for the first, result1 for the second),
// zeroed first, and answers whether the shapes meet. 2D tests work on the shapes lifted to z = 0, and
// their records carry z = 0.

#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "foundation/math/Geometry.h"

namespace MathExt {

struct IntersectInfo {
  // The contact point on this operand: its surface point facing the other, or its closest point on a
  // ray or line.
  engine::Vector3 m_Position;
  // This operand's push-out direction: a unit vector pointing away from the other operand.
  engine::Vector3 m_Normal;
  // Declared for callers that keep one; no test sets it.
  engine::Vector3 m_AlignedNormal;
  // Separation of the operands, negative by the overlap depth when they overlap (the rectangle–
  // rectangle and box–sphere tests say otherwise).
  float m_Distance = 0.0f;
  // Where the contact or closest point lies along a ray or segment, in units of its direction.
  float m_t = 0.0f;
};

[[nodiscard]] float GetDistance(const engine::Vector3& p0, const engine::Vector3& p1);
// From p to the ray's infinite line (the direction is taken to be unit length).
[[nodiscard]] float GetDistance(const engine::Vector3& p, const vemlo::Ray& ray);
// Between the rays' infinite lines.
[[nodiscard]] float GetDistance(const vemlo::Ray& ray0, const vemlo::Ray& ray1);

// Touching spheres hit. result0 lies on sphere0 facing sphere1 with the normal away from it.
bool FindIntersection(const vemlo::Sphere& sphere0, const vemlo::Sphere& sphere1, IntersectInfo& result0, IntersectInfo& result1);
bool FindIntersection(const vemlo::Circle2D& circle0, const vemlo::Circle2D& circle1, IntersectInfo& result0, IntersectInfo& result1);
// The point's foot on the ray's infinite line (result1, with its m_t); true when the point lies on it.
bool FindIntersection(const engine::Vector3& pos0, const vemlo::Ray& ray1, IntersectInfo& result0, IntersectInfo& result1);
bool FindIntersection(const engine::Vector2& pos0, const vemlo::Ray2D& ray1, IntersectInfo& result0, IntersectInfo& result1);
bool FindIntersection(const vemlo::Sphere& sphere, const vemlo::Capsule& capsule, IntersectInfo& result0, IntersectInfo& result1);
bool FindIntersection(const vemlo::Circle2D& circle, const vemlo::Capsule2D& capsule, IntersectInfo& result0, IntersectInfo& result1);
// Whether the infinite lines meet; the records always hold their closest points (parallel lines: the
// origins, with m_t the largest float).
bool FindIntersection(const vemlo::Ray& ray0, const vemlo::Ray& ray1, IntersectInfo& result0, IntersectInfo& result1);
// Where two 2D lines cross; false for parallel lines or a zero direction. Directions are used as stored.
bool FindIntersection(const vemlo::Ray2D& ray0, const vemlo::Ray2D& ray1, IntersectInfo& result0, IntersectInfo& result1);
// Segments that cross at one point (collinear overlapping segments do not count).
bool FindIntersection(const vemlo::LineSegment& ls0, const vemlo::LineSegment& ls1, IntersectInfo& result0, IntersectInfo& result1);
bool FindIntersection(const vemlo::LineSegment2D& ls0, const vemlo::LineSegment2D& ls1, IntersectInfo& result0, IntersectInfo& result1);
// Capsules that overlap or touch, from the closest points of their axis segments. On a hit each
// record holds its capsule's surface point facing the other, the normal away from it, the separation
// (negative when overlapping) and the closest point's distance along its axis.
bool FindIntersection(const vemlo::Capsule& capsule0, const vemlo::Capsule& capsule1, IntersectInfo& result0, IntersectInfo& result1);
bool FindIntersection(const vemlo::Capsule2D& capsule0, const vemlo::Capsule2D& capsule1, IntersectInfo& result0, IntersectInfo& result1);
// True when the segment's ends lie strictly on opposite sides of the plane; otherwise the records
// hold the nearer end and its foot on the plane.
bool FindIntersection(const vemlo::LineSegment& ls, const vemlo::Plane& plane, IntersectInfo& result0, IntersectInfo& result1);
// A ray `ray_width` thick against a sphere: result0 for the sphere, result1 for the ray; both
// positions are where the thick ray first touches the sphere.
bool FindIntersection(const vemlo::Ray& ray, float ray_width, const vemlo::Sphere& sphere, IntersectInfo& result0, IntersectInfo& result1);
// The centre closer to the box than the radius; both distances are centre to box (0 inside).
bool FindIntersection(const vemlo::Aabb& aabb, const vemlo::Sphere& sphere, IntersectInfo& result0, IntersectInfo& result1);
bool FindIntersection(const vemlo::Rectangle& rect, const vemlo::Circle2D& circle, IntersectInfo& result0, IntersectInfo& result1);
// The capsule closer to the box than its radius (result0 for the box, result1 for the capsule). The
// capsule's axis point nearest the box gives the contact; a capsule whose axis reaches into the box is
// pushed out along the box axis that needs the shortest move. Either way, moving the capsule by
// −m_Distance along its normal separates the two. Distances are negative when they overlap.
bool FindIntersection(const vemlo::Aabb& aabb, const vemlo::Capsule& capsule, IntersectInfo& result0, IntersectInfo& result1);
bool FindIntersection(const vemlo::Rectangle& rect, const vemlo::Capsule2D& capsule, IntersectInfo& result0, IntersectInfo& result1);
// Strict overlap on every axis: boxes that only touch do not intersect. The records are only zeroed.
bool FindIntersection(const vemlo::Aabb& aabb0, const vemlo::Aabb& aabb1, IntersectInfo& result0, IntersectInfo& result1);
[[nodiscard]] bool IsIntersect(const vemlo::Aabb& aabb0, const vemlo::Aabb& aabb1);
// Strict overlap; both distances are the positive overlap depth along the shallower axis, and the
// normals point along that axis away from each other. Positions stay zero.
bool FindIntersection(const vemlo::Rectangle& rect0, const vemlo::Rectangle& rect1, IntersectInfo& result0, IntersectInfo& result1);
[[nodiscard]] bool IsIntersect(const vemlo::Rectangle& rect0, const vemlo::Rectangle& rect1);
[[nodiscard]] bool IsIntersect(const vemlo::Range& range0, const vemlo::Range& range1);

}  // namespace MathExt
