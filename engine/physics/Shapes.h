#pragma once
// The geometry behind the colliders: spheres and oriented boxes in world space, and the tests the
// simulation and the queries need (contact, ray, closest point, bounds). Single precision throughout.

#include <array>
#include <optional>

#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector3.h"

namespace engine {

// An axis-aligned box in world space.
struct AxisAlignedBox {
  Vector3 min;
  Vector3 max;

  [[nodiscard]] bool Overlaps(const AxisAlignedBox& other) const noexcept {
    return min.x <= other.max.x && max.x >= other.min.x && min.y <= other.max.y && max.y >= other.min.y &&
           min.z <= other.max.z && max.z >= other.min.z;
  }
};

namespace collision {

enum class ShapeKind { Sphere, Box };

struct WorldShape {
  ShapeKind kind = ShapeKind::Sphere;
  Vector3 center;
  // Box only: orthonormal axes and the half extent along each.
  std::array<Vector3, 3> axes{Vector3::Right(), Vector3::Up(), Vector3::Forward()};
  Vector3 half_extents;
  // Sphere only.
  float radius = 0.0f;
};

// A sphere of `radius` at local `center` of a transform, scaled by its largest axis scale.
[[nodiscard]] WorldShape SphereInWorld(const Matrix4x4& local_to_world, const Vector3& center, float radius);
// A box of `size` at local `center` of a transform, turned and scaled with it.
[[nodiscard]] WorldShape BoxInWorld(const Matrix4x4& local_to_world, const Vector3& center, const Vector3& size);

[[nodiscard]] AxisAlignedBox BoundsOf(const WorldShape& shape);

// How two overlapping shapes touch: `normal` points from the first toward the second and `depth` is
// how far they must move apart along it.
struct Contact {
  Vector3 normal;
  float depth = 0.0f;
};
// The contact of two shapes, or none when they do not overlap (touching counts as no contact).
[[nodiscard]] std::optional<Contact> Collide(const WorldShape& a, const WorldShape& b);

struct RayHit {
  float distance = 0.0f;
  Vector3 point;
  Vector3 normal;
};
// Where a ray from outside the shape first meets its surface; `direction` is of unit length. A ray
// that starts inside (or on) the shape does not hit it.
[[nodiscard]] std::optional<RayHit> Raycast(const WorldShape& shape, const Vector3& origin, const Vector3& direction,
                                            float max_distance);

// The point of the shape (surface or inside) nearest to `point`: the point itself when it is inside.
[[nodiscard]] Vector3 ClosestPoint(const WorldShape& shape, const Vector3& point);

}  // namespace collision
}  // namespace engine
