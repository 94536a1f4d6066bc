#pragma once
// The geometry behind the colliders: spheres and oriented boxes in world space, and the tests the
// simulation and the queries need (contact, ray, closest point, bounds). Single precision throughout.

#include <array>
#include <cstring>
#include <optional>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

namespace engine {

class Entity;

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

// A world pose composed down the parent chain: where the entity's origin is and what its local unit
// axes become in the world (rotation and scale together, skew included). Composing it costs less
// than multiplying the chain's 4x4 matrices, which the simulation would otherwise do for every
// collider in every step.
struct Pose {
  Vector3 position;
  std::array<Vector3, 3> axes{Vector3::Right(), Vector3::Up(), Vector3::Forward()};

  [[nodiscard]] static Pose At(const Vector3& position, const Quaternion& rotation = Quaternion::Identity(),
                               const Vector3& scale = Vector3::One());
  // A local direction or offset in the world (no translation).
  [[nodiscard]] Vector3 Linear(const Vector3& v) const noexcept {
    return axes[0] * v.x + axes[1] * v.y + axes[2] * v.z;
  }
  // A local point in the world.
  [[nodiscard]] Vector3 Apply(const Vector3& point) const noexcept { return position + Linear(point); }
};
[[nodiscard]] Pose PoseOf(const Entity& entity);
// The same, composed from the known pose of an ancestor (or of the entity itself); from the root
// when `ancestor` is not above the entity.
[[nodiscard]] Pose PoseOf(const Entity& entity, const Entity* ancestor, const Pose& ancestor_pose);

// Bitwise equality (the vectors' == is approximate): what a cache needs to know nothing changed.
[[nodiscard]] inline bool Same(const Vector3& a, const Vector3& b) noexcept {
  return std::memcmp(&a, &b, sizeof(Vector3)) == 0;
}
[[nodiscard]] inline bool Same(const Pose& a, const Pose& b) noexcept {
  static_assert(sizeof(Pose) == 12 * sizeof(float), "a pose is compared as twelve packed floats");
  return std::memcmp(&a, &b, sizeof(Pose)) == 0;
}

// A pose composed down a short chain of entities, recomposed only when an entity of the chain, one
// of their local poses or the pose the chain starts from has changed. Most colliders rest most of
// the time; this spares the simulation their composition every step.
class PoseCache {
 public:
  // The pose of `entity`, composed from `ancestor` (null: the root) standing at `ancestor_pose`.
  const Pose& Get(const Entity& entity, const Entity* ancestor, const Pose& ancestor_pose);
  // Whether the last Get had to compose the pose anew, and whether that was for a change in the
  // chain itself (not only in where its ancestor stands).
  [[nodiscard]] bool Changed() const noexcept { return changed_ != Change::None; }
  [[nodiscard]] bool ChainChanged() const noexcept { return changed_ == Change::Chain; }
  void Invalidate() noexcept { links_ = -1; }

 private:
  struct Link {
    const Entity* entity = nullptr;
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
  };
  static constexpr int kMaxLinks = 6;  // longer chains are composed every time

  enum class Change { None, Ancestor, Chain };
  [[nodiscard]] Change Compare(const Entity& entity, const Entity* ancestor, const Pose& ancestor_pose) const;

  std::array<Link, kMaxLinks> chain_{};
  int links_ = -1;  // -1: nothing cached
  const Entity* ancestor_ = nullptr;
  Pose ancestor_pose_;
  Pose pose_;
  Change changed_ = Change::Chain;
};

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

// A sphere of `radius` at local `center` of a pose, scaled by its largest axis scale.
[[nodiscard]] WorldShape SphereInWorld(const Pose& pose, const Vector3& center, float radius);
// A box of `size` at local `center` of a pose, turned and scaled with it.
[[nodiscard]] WorldShape BoxInWorld(const Pose& pose, const Vector3& center, const Vector3& size);

[[nodiscard]] AxisAlignedBox BoundsOf(const WorldShape& shape);

// How two overlapping shapes touch: `normal` points from the first toward the second and `depth` is
// how far they must move apart along it.
struct Contact {
  Vector3 normal;
  float depth = 0.0f;
};
// The contact of two shapes, or none when they do not overlap (touching counts as no contact).
[[nodiscard]] std::optional<Contact> Collide(const WorldShape& a, const WorldShape& b);
// The same, also for shapes apart by less than `gap`: then the depth is negative, minus the gap
// along the normal (for boxes, along the axis that separates them most).
[[nodiscard]] std::optional<Contact> Measure(const WorldShape& a, const WorldShape& b, float gap);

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
