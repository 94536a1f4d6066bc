#pragma once
// The framework's geometric value types. They are plain values without accessors: helpers and callers
// read and write the fields directly. Rays keep a unit direction (or zero); planes and circles keep
// their normals as given.

#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "foundation/math/MathExt.h"

namespace vemlo {

struct Sphere {
  engine::Vector3 m_Position;
  float m_Radius = 0.0f;

  Sphere() = default;
  Sphere(const engine::Vector3& pos, float r) : m_Position(pos), m_Radius(r) {}
};

// The 3D shapes and their 2D twins share one definition over the vector type.

// The points within m_Radius of the axis segment m_Position0–m_Position1.
template <class Vec>
struct CapsuleOf {
  Vec m_Position0;
  Vec m_Position1;
  float m_Radius = 0.0f;

  CapsuleOf() = default;
  CapsuleOf(const Vec& pos0, const Vec& pos1, float r) : m_Position0(pos0), m_Position1(pos1), m_Radius(r) {}
};
using Capsule = CapsuleOf<engine::Vector3>;
using Capsule2D = CapsuleOf<engine::Vector2>;

template <class Vec>
struct LineSegmentOf {
  Vec m_Position0;
  Vec m_Position1;

  LineSegmentOf() = default;
  LineSegmentOf(const Vec& pos0, const Vec& pos1) : m_Position0(pos0), m_Position1(pos1) {}

  [[nodiscard]] Vec GetDir() const { return (m_Position1 - m_Position0).Normalized(); }
  [[nodiscard]] float GetLength() const { return (m_Position1 - m_Position0).Length(); }
};
using LineSegment = LineSegmentOf<engine::Vector3>;
using LineSegment2D = LineSegmentOf<engine::Vector2>;

// A direction too short to normalise is stored as zero.
template <class Vec>
struct RayOf {
  Vec m_Position;
  Vec m_Direction;

  RayOf() = default;
  RayOf(const Vec& pos, const Vec& dir)
      : m_Position(pos), m_Direction(dir.Length() > MathExt::EPSILON ? dir.Normalized() : Vec{}) {}
  // From m_Position0 towards m_Position1.
  explicit RayOf(const LineSegmentOf<Vec>& segment) : RayOf(segment.m_Position0, segment.m_Position1 - segment.m_Position0) {}
};
using Ray = RayOf<engine::Vector3>;
using Ray2D = RayOf<engine::Vector2>;

struct Plane {
  engine::Vector3 m_Position;  // a point on the plane
  engine::Vector3 m_Normal;    // as given, not normalised

  Plane() = default;
  Plane(const engine::Vector3& pos, const engine::Vector3& normal) : m_Position(pos), m_Normal(normal) {}
};

struct Edge {
  engine::Vector3 m_Vertex0;
  engine::Vector3 m_Vertex1;
  engine::Vector3 m_Edge;
  engine::Vector3 m_Normal;

  // True when the edge joins these two points, in either order (points compare approximately).
  [[nodiscard]] bool IsEdge(const engine::Vector3& vertex0, const engine::Vector3& vertex1) const {
    return (vertex0 == m_Vertex0 || vertex1 == m_Vertex0) && (vertex0 == m_Vertex1 || vertex1 == m_Vertex1);
  }
};

struct Triangle {
  engine::Vector3 m_Position0;
  engine::Vector3 m_Position1;
  engine::Vector3 m_Position2;
  engine::Vector3 m_Normal;
  Edge m_Edge0;
  Edge m_Edge1;
  Edge m_Edge2;

  // A copy moved by `position`: corners and edge vertices move; normals and edge vectors stay.
  [[nodiscard]] Triangle Clone(const engine::Vector3& position) const;
};

struct Circle {
  engine::Vector3 m_Position;
  engine::Vector3 m_Normal;  // as given, or zero when too short to count
  float m_Radius = 0.0f;

  Circle() = default;
  Circle(const engine::Vector3& pos, const engine::Vector3& normal, float radius);
};

struct Circle2D {
  engine::Vector2 m_Position;
  float m_Radius = 0.0f;

  Circle2D() = default;
  Circle2D(const engine::Vector2& pos, float radius) : m_Position(pos), m_Radius(radius) {}
};

// Axis-aligned box between two corners.
struct Aabb {
  engine::Vector3 m_Min;
  engine::Vector3 m_Max;
};

// Axis-aligned rectangle between two corners.
struct Rectangle {
  engine::Vector2 m_Min;
  engine::Vector2 m_Max;
};

struct Range {
  float m_Min = 0.0f;
  float m_Max = 0.0f;
};

}  // namespace vemlo
