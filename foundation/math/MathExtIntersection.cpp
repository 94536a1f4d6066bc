#include "foundation/math/MathExtIntersection.h"

// Sections of this file:
//   --- helpers                    clearing the records, closest points of two segments
//   --- box and capsule            the one box-capsule test, in 2 or 3 dimensions
//   --- distances                  point to ray, ray to ray
//   --- spheres, points and rays   spheres, circles, points, rays, segments, capsules and the plane
//   --- boxes                      boxes and rectangles against spheres, circles, capsules and each other

#include <utility>
#include <array>
#include <limits>

#include "engine/math/Scalar.h"
#include "engine/math/Matrix4x4.h"
#include "foundation/math/MathExt.h"
#include "foundation/math/MathExtOrientation.h"

namespace MathExt {

using engine::Vector2;
using engine::Vector3;
using vemlo::Aabb;
using vemlo::Capsule;
using vemlo::Capsule2D;
using vemlo::Circle2D;
using vemlo::LineSegment;
using vemlo::LineSegment2D;
using vemlo::Plane;
using vemlo::Ray;
using vemlo::Ray2D;
using vemlo::Rectangle;
using vemlo::Sphere;
namespace math = engine::math;

// --- helpers

namespace {

constexpr float kLargestFloat = std::numeric_limits<float>::max();

Vector3 Lift(const Vector2& v) { return engine::ToVector3(v); }
Sphere Lift(const Circle2D& c) { return Sphere(Lift(c.m_Position), c.m_Radius); }
Capsule Lift(const Capsule2D& c) { return Capsule(Lift(c.m_Position0), Lift(c.m_Position1), c.m_Radius); }
Ray Lift(const Ray2D& r) { return Ray(Lift(r.m_Position), Lift(r.m_Direction)); }
Aabb Lift(const Rectangle& r) { return Aabb{Lift(r.m_Min), Lift(r.m_Max)}; }

void Clear(IntersectInfo& result0, IntersectInfo& result1) {
  result0 = IntersectInfo{};
  result1 = IntersectInfo{};
}

// Parallel lines: the part of the offset between them that is perpendicular to them.
float ParallelLineDistance(const Ray& ray0, const Ray& ray1) {
  if (GetDistance(ray0.m_Position, ray1) < EPSILON) return 0.0f;
  const Vector3 offset = ray1.m_Position - ray0.m_Position;
  engine::Matrix4x4 frame;
  if (LookAtZY(&frame, ray0.m_Direction, offset, ray0.m_Position))
    return math::Abs(Vector3::Dot(offset, GetAxisY(frame)));
  // The perpendicular part is too short for the frame's normalisation (its threshold lies above
  // EPSILON); it still is the distance.
  const Vector3 along = ray0.m_Direction.Normalized();
  return (offset - along * Vector3::Dot(offset, along)).Length();
}

// The closest points of the segments p0 + s·d0 and q0 + t·d1, s and t in [0, 1]. The minimum of the
// squared distance lies inside the square only where the lines' own closest points do; otherwise on
// one of its four edges, where one end is held and the other parameter is a clamped projection.
// Each candidate is measured from its actual points, so an ill-conditioned interior solution (nearly
// parallel axes) can only lose to the edges, never stand in for them.
struct SegmentClosest {
  float s = 0.0f;
  float t = 0.0f;
  Vector3 point0;
  Vector3 point1;
  float sqrDistance = kLargestFloat;
};

void Consider(SegmentClosest& best, const Vector3& p0, const Vector3& d0, const Vector3& q0, const Vector3& d1, float s, float t) {
  const Vector3 point0 = p0 + d0 * s;
  const Vector3 point1 = q0 + d1 * t;
  const float sqr = (point0 - point1).LengthSquared();
  if (sqr < best.sqrDistance) best = {s, t, point0, point1, sqr};
}

float ClampedProjection(const Vector3& point, const Vector3& origin, const Vector3& dir, float sqrLength) {
  if (!(sqrLength > 0.0f)) return 0.0f;
  return math::ClampUnit(Vector3::Dot(point - origin, dir) / sqrLength);
}

SegmentClosest ClosestSegmentPoints(const Vector3& p0, const Vector3& d0, const Vector3& q0, const Vector3& d1) {
  const float a = Vector3::Dot(d0, d0);
  const float e = Vector3::Dot(d1, d1);
  const float b = Vector3::Dot(d0, d1);
  const Vector3 r = p0 - q0;
  const float c = Vector3::Dot(d0, r);
  const float f = Vector3::Dot(d1, r);
  SegmentClosest best;
  const float denom = a * e - b * b;
  if (denom > 0.0f) {
    const float s = (b * f - c * e) / denom;
    const float t = (a * f - b * c) / denom;
    if (s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f) Consider(best, p0, d0, q0, d1, s, t);
  }
  Consider(best, p0, d0, q0, d1, 0.0f, ClampedProjection(p0, q0, d1, e));
  Consider(best, p0, d0, q0, d1, 1.0f, ClampedProjection(p0 + d0, q0, d1, e));
  Consider(best, p0, d0, q0, d1, ClampedProjection(q0, p0, d0, a), 0.0f);
  Consider(best, p0, d0, q0, d1, ClampedProjection(q0 + d1, p0, d0, a), 1.0f);
  return best;
}

// --- box and capsule, in N = 2 or 3 dimensions

template <int N>
using Point = std::array<float, N>;

template <int N>
Point<N> ToPoint(const Vector3& v) {
  Point<N> p;
  for (int i = 0; i < N; ++i) p[i] = v[i];
  return p;
}

template <int N>
Vector3 ToVector(const Point<N>& p) {
  Vector3 v;
  for (int i = 0; i < N; ++i) v[i] = p[i];
  return v;
}

template <int N>
struct BoxCapsuleInput {
  Point<N> min, max;   // the box
  Point<N> p0, dir;    // the capsule's axis: p0 + s·dir, s in [0, 1]
  float radius;

  [[nodiscard]] Point<N> At(float s) const {
    Point<N> p;
    for (int i = 0; i < N; ++i) p[i] = p0[i] + dir[i] * s;
    return p;
  }
  [[nodiscard]] float SqrDistanceToBox(float s) const {
    const Point<N> p = At(s);
    float sum = 0.0f;
    for (int i = 0; i < N; ++i) {
      const float outside = p[i] < min[i] ? min[i] - p[i] : (p[i] > max[i] ? p[i] - max[i] : 0.0f);
      sum += outside * outside;
    }
    return sum;
  }
};

// Whether the axis segment meets the (closed) box: the slabs of every axis must share a parameter.
template <int N>
bool AxisReachesBox(const BoxCapsuleInput<N>& in) {
  float enter = 0.0f;
  float leave = 1.0f;
  for (int i = 0; i < N; ++i) {
    if (in.dir[i] == 0.0f) {
      if (in.p0[i] < in.min[i] || in.p0[i] > in.max[i]) return false;
      continue;
    }
    float a = (in.min[i] - in.p0[i]) / in.dir[i];
    float b = (in.max[i] - in.p0[i]) / in.dir[i];
    if (a > b) std::swap(a, b);
    enter = math::Max(enter, a);
    leave = math::Min(leave, b);
    if (enter > leave) return false;
  }
  return true;
}

// The axis parameter nearest the box. The squared distance is convex and, between the parameters where
// the axis crosses a face plane, a quadratic of s; the least of each piece's minima is the minimum.
template <int N>
float NearestAxisParameter(const BoxCapsuleInput<N>& in) {
  std::array<float, 2 * N + 2> breaks{};
  int count = 0;
  breaks[count++] = 0.0f;
  breaks[count++] = 1.0f;
  for (int i = 0; i < N; ++i) {
    if (in.dir[i] == 0.0f) continue;
    for (const float bound : {in.min[i], in.max[i]}) {
      const float s = (bound - in.p0[i]) / in.dir[i];
      if (s > 0.0f && s < 1.0f) breaks[count++] = s;
    }
  }
  for (int i = 1; i < count; ++i)  // at most 2N + 2 values: an insertion sort
    for (int k = i; k > 0 && breaks[k - 1] > breaks[k]; --k) std::swap(breaks[k - 1], breaks[k]);
  float bestS = 0.0f;
  float best = in.SqrDistanceToBox(0.0f);
  for (int k = 0; k + 1 < count; ++k) {
    const float a = breaks[k];
    const float b = breaks[k + 1];
    const Point<N> mid = in.At(0.5f * (a + b));
    float numerator = 0.0f;
    float denominator = 0.0f;
    for (int i = 0; i < N; ++i) {
      const float bound = mid[i] < in.min[i] ? in.min[i] : (mid[i] > in.max[i] ? in.max[i] : mid[i]);
      if (bound == mid[i]) continue;  // inside the slab on this axis: no term
      numerator -= in.dir[i] * (in.p0[i] - bound);
      denominator += in.dir[i] * in.dir[i];
    }
    const float s = denominator > 0.0f ? math::Clamp(numerator / denominator, a, b) : a;
    for (const float candidate : {s, b}) {
      const float sqr = in.SqrDistanceToBox(candidate);
      if (sqr < best) {
        best = sqr;
        bestS = candidate;
      }
    }
  }
  return bestS;
}

// An axis that reaches into the box: push the capsule out along the box axis that needs the shortest
// move, so that after moving by the overlap along its normal the capsule's extent along that axis
// clears the box.
template <int N>
bool PushOutAlongBoxAxis(const BoxCapsuleInput<N>& in, float axisLength, IntersectInfo& box, IntersectInfo& capsule) {
  const Point<N> p1 = in.At(1.0f);
  int bestAxis = 0;
  bool bestPlus = true;
  float bestPush = kLargestFloat;
  for (int i = 0; i < N; ++i) {
    const float low = math::Min(in.p0[i], p1[i]) - in.radius;
    const float high = math::Max(in.p0[i], p1[i]) + in.radius;
    if (const float push = in.max[i] - low; push < bestPush) {
      bestPush = push;
      bestAxis = i;
      bestPlus = true;
    }
    if (const float push = high - in.min[i]; push < bestPush) {
      bestPush = push;
      bestAxis = i;
      bestPlus = false;
    }
  }
  Vector3 normal;
  normal[bestAxis] = bestPlus ? 1.0f : -1.0f;
  // The capsule's point deepest against that direction lies on its end that reaches furthest in.
  const bool firstEnd = bestPlus ? in.p0[bestAxis] <= p1[bestAxis] : in.p0[bestAxis] >= p1[bestAxis];
  const Vector3 end = ToVector<N>(firstEnd ? in.p0 : p1);
  capsule.m_Normal = normal;
  capsule.m_Position = end - normal * in.radius;
  capsule.m_Distance = -bestPush;
  capsule.m_t = firstEnd ? 0.0f : axisLength;
  box.m_Normal = -normal;
  box.m_Position = capsule.m_Position + normal * bestPush;
  box.m_Distance = capsule.m_Distance;
  return capsule.m_Distance < 0.0f;
}

template <int N>
bool BoxCapsule(const BoxCapsuleInput<N>& in, IntersectInfo& box, IntersectInfo& capsule) {
  float axisSqr = 0.0f;
  for (int i = 0; i < N; ++i) axisSqr += in.dir[i] * in.dir[i];
  const float axisLength = math::Sqrt(axisSqr);
  if (AxisReachesBox(in)) return PushOutAlongBoxAxis(in, axisLength, box, capsule);

  const float s = NearestAxisParameter(in);
  const Point<N> c = in.At(s);
  Point<N> gap;
  float sqr = 0.0f;
  for (int i = 0; i < N; ++i) {
    gap[i] = c[i] - math::Clamp(c[i], in.min[i], in.max[i]);
    sqr += gap[i] * gap[i];
  }
  const float distance = math::Sqrt(sqr);
  // An axis that only grazes the box has no usable gap direction: it counts as reaching in.
  if (!(distance > EPSILON)) return PushOutAlongBoxAxis(in, axisLength, box, capsule);
  // The contact lies along the shortest gap; the plane across it separates the axis from the box.
  const Vector3 normal = ToVector<N>(gap) / distance;  // away from the box
  const Vector3 axisPoint = ToVector<N>(c);
  capsule.m_Normal = normal;
  capsule.m_Position = axisPoint - normal * in.radius;
  capsule.m_Distance = distance - in.radius;
  capsule.m_t = s * axisLength;
  box.m_Normal = -normal;
  box.m_Position = axisPoint - normal * distance;
  box.m_Distance = capsule.m_Distance;
  return distance < in.radius;
}

template <int N>
BoxCapsuleInput<N> MakeBoxCapsule(const Vector3& min, const Vector3& max, const Vector3& p0, const Vector3& p1, float radius) {
  return {ToPoint<N>(min), ToPoint<N>(max), ToPoint<N>(p0), ToPoint<N>(p1 - p0), radius};
}

}  // namespace

// --- distances

float GetDistance(const Vector3& p0, const Vector3& p1) { return (p0 - p1).Length(); }

float GetDistance(const Vector3& p, const Ray& ray) {
  const float t = Vector3::Dot(p - ray.m_Position, ray.m_Direction);
  const Vector3 foot = ray.m_Position + ray.m_Direction * t;
  return (foot - p).Length();
}

float GetDistance(const Ray& ray0, const Ray& ray1) {
  const Vector3 n = Vector3::Cross(ray0.m_Direction, ray1.m_Direction);
  const float length = n.Length();
  if (length < EPSILON) return ParallelLineDistance(ray0, ray1);
  // Divided by the length just checked rather than normalised: the engine's normalisation gives
  // zero below its own threshold, which lies above EPSILON, and the lines still have a common
  // perpendicular there.
  return math::Abs(Vector3::Dot(ray1.m_Position - ray0.m_Position, n / length));
}

// --- spheres, points and rays

bool FindIntersection(const Sphere& sphere0, const Sphere& sphere1, IntersectInfo& result0, IntersectInfo& result1) {
  Clear(result0, result1);
  const Vector3 v = sphere1.m_Position - sphere0.m_Position;
  const float separation = v.Length() - (sphere0.m_Radius + sphere1.m_Radius);
  result0.m_Distance = separation;
  result1.m_Distance = separation;
  if (separation > 0.0f) return false;
  const Vector3 n = v.Normalized();
  result0.m_Position = sphere0.m_Position + n * sphere0.m_Radius;
  result0.m_Normal = -n;
  result1.m_Position = sphere1.m_Position - n * sphere1.m_Radius;
  result1.m_Normal = n;
  return true;
}

bool FindIntersection(const Circle2D& circle0, const Circle2D& circle1, IntersectInfo& result0, IntersectInfo& result1) {
  return FindIntersection(Lift(circle0), Lift(circle1), result0, result1);
}

bool FindIntersection(const Vector3& pos0, const Ray& ray1, IntersectInfo& result0, IntersectInfo& result1) {
  Clear(result0, result1);
  const Vector3 dir = ray1.m_Direction.Normalized();
  const float t = Vector3::Dot(pos0 - ray1.m_Position, dir);
  const Vector3 foot = ray1.m_Position + dir * t;
  const float distance = (foot - pos0).Length();
  result1.m_t = t;
  result1.m_Position = foot;
  result1.m_Normal = (foot - pos0).Normalized();
  result1.m_Distance = distance;
  result0.m_Position = pos0;
  result0.m_Normal = (pos0 - foot).Normalized();
  result0.m_Distance = distance;
  return distance < EPSILON;
}

bool FindIntersection(const Vector2& pos0, const Ray2D& ray1, IntersectInfo& result0, IntersectInfo& result1) {
  return FindIntersection(Lift(pos0), Lift(ray1), result0, result1);
}

bool FindIntersection(const Sphere& sphere, const Capsule& capsule, IntersectInfo& result0, IntersectInfo& result1) {
  const Vector3 axis = capsule.m_Position1 - capsule.m_Position0;
  const float length = axis.Length();
  Vector3 cap = capsule.m_Position0;
  if (length > EPSILON) {
    FindIntersection(sphere.m_Position, Ray(capsule.m_Position0, axis), result0, result1);
    const float t = result1.m_t;
    if (t > length) cap = capsule.m_Position1;
    if (t >= 0.0f && t <= length) {
      // The closest axis point lies on the segment.
      result0.m_Position = sphere.m_Position - result0.m_Normal * sphere.m_Radius;
      result1.m_Position = result1.m_Position - result1.m_Normal * capsule.m_Radius;
      result0.m_Distance -= sphere.m_Radius + capsule.m_Radius;
      result1.m_Distance -= sphere.m_Radius + capsule.m_Radius;
      return result0.m_Distance <= 0.0f;
    }
  }
  return FindIntersection(sphere, Sphere(cap, capsule.m_Radius), result0, result1);
}

bool FindIntersection(const Circle2D& circle, const Capsule2D& capsule, IntersectInfo& result0, IntersectInfo& result1) {
  return FindIntersection(Lift(circle), Lift(capsule), result0, result1);
}

bool FindIntersection(const Ray& ray0, const Ray& ray1, IntersectInfo& result0, IntersectInfo& result1) {
  Clear(result0, result1);
  Ray r0 = ray0;
  Ray r1 = ray1;
  r0.m_Direction = ray0.m_Direction.Normalized();
  r1.m_Direction = ray1.m_Direction.Normalized();
  const Vector3& dir0 = r0.m_Direction;
  const Vector3& dir1 = r1.m_Direction;
  const float b = Vector3::Dot(dir0, dir1);
  const float c = 1.0f - b * b;
  if (c < 0.001f) {
    // Parallel within about 1.8°: no single closest pair; report the origins.
    result0.m_t = kLargestFloat;
    result1.m_t = kLargestFloat;
    result0.m_Position = r0.m_Position;
    result1.m_Position = r1.m_Position;
    const float distance = GetDistance(r0, r1);
    if (distance > EPSILON) {
      const Vector3 f = r0.m_Position - r1.m_Position;
      const Vector3 w = f - dir0 * Vector3::Dot(f, dir0);
      result0.m_Normal = w.Normalized();
      result1.m_Normal = (-w).Normalized();
      result0.m_Distance = distance;
      result1.m_Distance = distance;
      return false;
    }
    return true;  // the lines coincide
  }
  const Vector3 w = r1.m_Position - r0.m_Position;
  const float e = Vector3::Dot(w, dir0);
  const float f = Vector3::Dot(w, dir1);
  const float t0 = (e - f * b) / c;
  const float t1 = (e * b - f) / c;
  const Vector3 p0 = r0.m_Position + dir0 * t0;
  const Vector3 p1 = r1.m_Position + dir1 * t1;
  const float distance = (p0 - p1).Length();
  result0.m_Position = p0;
  result1.m_Position = p1;
  result0.m_t = t0;
  result1.m_t = t1;
  result0.m_Distance = distance;
  result1.m_Distance = distance;
  result0.m_Normal = (p0 - p1).Normalized();
  if (distance > EPSILON) {
    result1.m_Normal = -result0.m_Normal;
    return false;
  }
  result1.m_Normal = result0.m_Normal;  // both zero: the lines meet
  return true;
}

bool FindIntersection(const Ray2D& ray0, const Ray2D& ray1, IntersectInfo& result0, IntersectInfo& result1) {
  Clear(result0, result1);
  const Vector2& p0 = ray0.m_Position;
  const Vector2& d0 = ray0.m_Direction;
  const Vector2& p1 = ray1.m_Position;
  const Vector2& d1 = ray1.m_Direction;
  const float cross = d0.x * d1.y - d0.y * d1.x;
  const bool xUsable = d0.x * d0.x > EPSILON;
  if (!(cross * cross > EPSILON) || !(xUsable || d0.y * d0.y > EPSILON)) return false;
  const float t1 = (d0.y * (p1.x - p0.x) + d0.x * (p0.y - p1.y)) / cross;
  const float t0 = xUsable ? ((p1.x - p0.x) + d1.x * t1) / d0.x : ((p1.y - p0.y) + d1.y * t1) / d0.y;
  result0.m_t = t0;
  result0.m_Position = Lift(p0 + d0 * t0);
  result1.m_t = t1;
  result1.m_Position = Lift(p1 + d1 * t1);
  return true;
}

bool FindIntersection(const LineSegment& ls0, const LineSegment& ls1, IntersectInfo& result0, IntersectInfo& result1) {
  if (!FindIntersection(Ray(ls0), Ray(ls1), result0, result1)) return false;
  return result0.m_t >= 0.0f && result0.m_t <= ls0.GetLength() && result1.m_t >= 0.0f && result1.m_t <= ls1.GetLength();
}

bool FindIntersection(const LineSegment2D& ls0, const LineSegment2D& ls1, IntersectInfo& result0, IntersectInfo& result1) {
  if (!FindIntersection(Ray2D(ls0), Ray2D(ls1), result0, result1)) return false;
  return result0.m_t >= 0.0f && result0.m_t <= ls0.GetLength() && result1.m_t >= 0.0f && result1.m_t <= ls1.GetLength();
}

bool FindIntersection(const Capsule& capsule0, const Capsule& capsule1, IntersectInfo& result0, IntersectInfo& result1) {
  Clear(result0, result1);
  const Vector3 d0 = capsule0.m_Position1 - capsule0.m_Position0;
  const Vector3 d1 = capsule1.m_Position1 - capsule1.m_Position0;
  const SegmentClosest closest = ClosestSegmentPoints(capsule0.m_Position0, d0, capsule1.m_Position0, d1);
  const float distance = math::Sqrt(closest.sqrDistance);
  const float radii = capsule0.m_Radius + capsule1.m_Radius;
  if (distance > radii) return false;
  const Vector3 n0 = (closest.point0 - closest.point1).Normalized();
  const Vector3 n1 = (closest.point1 - closest.point0).Normalized();
  result0 = {closest.point0 - n0 * capsule0.m_Radius, n0, Vector3::Zero(), distance - radii, closest.s * d0.Length()};
  result1 = {closest.point1 - n1 * capsule1.m_Radius, n1, Vector3::Zero(), distance - radii, closest.t * d1.Length()};
  return true;
}

bool FindIntersection(const Capsule2D& capsule0, const Capsule2D& capsule1, IntersectInfo& result0, IntersectInfo& result1) {
  return FindIntersection(Lift(capsule0), Lift(capsule1), result0, result1);
}

bool FindIntersection(const LineSegment& ls, const Plane& plane, IntersectInfo& result0, IntersectInfo& result1) {
  Clear(result0, result1);
  const Vector3 n = plane.m_Normal.Normalized();
  result0.m_Normal = -plane.m_Normal;
  result1.m_Normal = plane.m_Normal;
  const float d0 = Vector3::Dot(ls.m_Position0 - plane.m_Position, n);
  const float d1 = Vector3::Dot(ls.m_Position1 - plane.m_Position, n);
  if (d0 * d1 < 0.0f) {
    const float u = math::Abs(d0) / (math::Abs(d0) + math::Abs(d1));
    const Vector3 crossing = ls.m_Position0 * (1.0f - u) + ls.m_Position1 * u;
    result0.m_Position = crossing;
    result1.m_Position = crossing;
    return true;
  }
  const bool firstNearer = math::Abs(d0) < math::Abs(d1);
  const Vector3& end = firstNearer ? ls.m_Position0 : ls.m_Position1;
  const float d = firstNearer ? d0 : d1;
  result0.m_Position = end;
  result0.m_Distance = d;
  result1.m_Distance = d;
  result1.m_Position = end + result0.m_Normal * d;
  return false;
}

bool FindIntersection(const Ray& ray, float ray_width, const Sphere& sphere, IntersectInfo& result0, IntersectInfo& result1) {
  FindIntersection(sphere.m_Position, ray, result0, result1);
  if (result1.m_t <= -1.0f) return false;
  const float grown = sphere.m_Radius + ray_width;
  if (result0.m_Distance > grown) return false;
  const float ratio = result1.m_Distance / grown;
  const float h = grown * math::Sqrt(1.0f - ratio * ratio);
  const Vector3 entry = result1.m_Position - ray.m_Direction.Normalized() * h;
  const Vector3 point = entry + (sphere.m_Position - entry).Normalized() * ray_width;
  result0.m_Position = point;
  result1.m_Position = point;
  return true;
}

// --- boxes

bool FindIntersection(const Aabb& aabb, const Sphere& sphere, IntersectInfo& result0, IntersectInfo& result1) {
  Clear(result0, result1);
  const Vector3& c = sphere.m_Position;
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    if (c[i] < aabb.m_Min[i]) sum += (c[i] - aabb.m_Min[i]) * (c[i] - aabb.m_Min[i]);
    if (c[i] > aabb.m_Max[i]) sum += (c[i] - aabb.m_Max[i]) * (c[i] - aabb.m_Max[i]);
  }
  const Vector3 centre = (aabb.m_Min + aabb.m_Max) * 0.5f;
  result1.m_Position = c + (centre - c).Normalized() * sphere.m_Radius;
  const float d = math::Sqrt(sum);
  result0.m_Distance = d;
  result1.m_Distance = d;
  return d < sphere.m_Radius;
}

bool FindIntersection(const Rectangle& rect, const Circle2D& circle, IntersectInfo& result0, IntersectInfo& result1) {
  return FindIntersection(Lift(rect), Lift(circle), result0, result1);
}

bool FindIntersection(const Aabb& aabb, const Capsule& capsule, IntersectInfo& result0, IntersectInfo& result1) {
  Clear(result0, result1);
  return BoxCapsule(MakeBoxCapsule<3>(aabb.m_Min, aabb.m_Max, capsule.m_Position0, capsule.m_Position1, capsule.m_Radius),
                    result0, result1);
}

bool FindIntersection(const Rectangle& rect, const Capsule2D& capsule, IntersectInfo& result0, IntersectInfo& result1) {
  Clear(result0, result1);
  // In the plane itself: a rectangle lifted into space would be a flat box whose faces every capsule
  // axis at z = 0 touches.
  return BoxCapsule(MakeBoxCapsule<2>(Lift(rect.m_Min), Lift(rect.m_Max), Lift(capsule.m_Position0), Lift(capsule.m_Position1),
                                      capsule.m_Radius),
                    result0, result1);
}

bool FindIntersection(const Aabb& aabb0, const Aabb& aabb1, IntersectInfo& result0, IntersectInfo& result1) {
  Clear(result0, result1);
  return IsIntersect(aabb0, aabb1);
}

bool IsIntersect(const Aabb& aabb0, const Aabb& aabb1) {
  return aabb0.m_Min.x < aabb1.m_Max.x && aabb1.m_Min.z < aabb0.m_Max.z && aabb1.m_Max.z > aabb0.m_Min.z &&
         aabb1.m_Min.y < aabb0.m_Max.y && aabb1.m_Min.x < aabb0.m_Max.x && aabb1.m_Max.y > aabb0.m_Min.y;
}

bool FindIntersection(const Rectangle& rect0, const Rectangle& rect1, IntersectInfo& result0, IntersectInfo& result1) {
  Clear(result0, result1);
  if (!IsIntersect(rect0, rect1)) return false;
  // How far rect0 would have to move along each direction to come apart.
  const float towardsPlusX = rect1.m_Max.x - rect0.m_Min.x;
  const float towardsMinusX = rect0.m_Max.x - rect1.m_Min.x;
  const float towardsPlusY = rect1.m_Max.y - rect0.m_Min.y;
  const float towardsMinusY = rect0.m_Max.y - rect1.m_Min.y;
  const float ox = math::Min(towardsPlusX, towardsMinusX);
  const float oy = math::Min(towardsPlusY, towardsMinusY);
  result0.m_Distance = math::Min(ox, oy);
  result1.m_Distance = result0.m_Distance;
  if (ox < oy) {
    const float sign = towardsPlusX > towardsMinusX ? -1.0f : 1.0f;
    result0.m_Normal = {sign, 0.0f, 0.0f};
    result1.m_Normal = {-sign, 0.0f, 0.0f};
  } else {
    const float sign = towardsPlusY > towardsMinusY ? -1.0f : 1.0f;
    result0.m_Normal = {0.0f, sign, 0.0f};
    result1.m_Normal = {0.0f, -sign, 0.0f};
  }
  return true;
}

bool IsIntersect(const Rectangle& rect0, const Rectangle& rect1) {
  return rect0.m_Min.x < rect1.m_Max.x && rect0.m_Max.y > rect1.m_Min.y && rect0.m_Max.x > rect1.m_Min.x &&
         rect0.m_Min.y < rect1.m_Max.y;
}

bool IsIntersect(const vemlo::Range& range0, const vemlo::Range& range1) {
  return range0.m_Min < range1.m_Max && range0.m_Max > range1.m_Min;
}

}  // namespace MathExt
