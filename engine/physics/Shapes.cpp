/*
 * Bakes posed spheres and boxes into world-space shapes and answers contact, ray, closest-point
 * and bounds queries on them. PoseOf composes an entity's pose down its parent chain, and
 * PoseCache skips that work while the chain's bits are unchanged. SphereInWorld and BoxInWorld
 * turn a pose into a WorldShape, and the queries then need nothing from the entity. Collide
 * filters the result of Measure, which picks a pair test by the two kinds. Box code relies on the
 * orthonormal axes that BoxInWorld sets up.
 */
#include "engine/physics/Shapes.h"

#include "engine/Entity.h"
#include "engine/math/Matrix4x4.h"

#include <cmath>
#include <limits>
#include <utility>

namespace engine::collision {

namespace {

constexpr float kEpsilon = 1e-6f;

// Expects a unit vector. One nearly along Right is crossed with Up instead, so the product never
// comes close to zero length.
Vector3 AnyPerpendicular(const Vector3& v) {
  const Vector3 other = std::fabs(v.x) < 0.9f ? Vector3::Right() : Vector3::Up();
  return Vector3::Cross(v, other).Normalized();
}

// A pose's axes made orthonormal (a turned child of an unevenly scaled parent is slightly skewed)
// and the scale along each. A box is symmetric, so a mirrored pose needs no special care.
void OrthonormalAxes(const Pose& pose, std::array<Vector3, 3>& axes, Vector3& scale) {
  const Vector3& x = pose.axes[0];
  const Vector3& y = pose.axes[1];
  // Lengths are taken before the skew is removed, so a skewed axis still counts with its full
  // length.
  scale = {x.Length(), y.Length(), pose.axes[2].Length()};
  // A zero x scale leaves nothing to normalize; the other two axes then give the direction, and
  // Right stands in when they are degenerate too.
  Vector3 ax = Vector3::Right();
  if (scale.x > kEpsilon) {
    ax = x / scale.x;
  } else if (const Vector3 yz = Vector3::Cross(y, pose.axes[2]); yz.Length() > kEpsilon) {
    ax = yz.Normalized();
  }
  // Removes the part of y along ax: with ax (1, 0, 0), a y of (0.5, 2, 0) becomes (0, 2, 0).
  Vector3 ay = y - ax * Vector3::Dot(ax, y);
  const float ay_length = ay.Length();
  ay = ay_length > kEpsilon ? ay / ay_length : AnyPerpendicular(ax);
  axes = {ax, ay, Vector3::Cross(ax, ay)};
}

// A point in the box's own frame (relative to its centre, along its axes).
Vector3 ToBoxFrame(const WorldShape& box, const Vector3& point) {
  const Vector3 d = point - box.center;
  return {Vector3::Dot(d, box.axes[0]), Vector3::Dot(d, box.axes[1]), Vector3::Dot(d, box.axes[2])};
}

// Undoes ToBoxFrame, which works only while the box's axes are orthonormal.
Vector3 FromBoxFrame(const WorldShape& box, const Vector3& local) {
  return box.center + box.axes[0] * local.x + box.axes[1] * local.y + box.axes[2] * local.z;
}

// Takes a point already in the box's frame; points on a face count as inside.
bool InsideBox(const WorldShape& box, const Vector3& local) {
  return std::fabs(local.x) <= box.half_extents.x && std::fabs(local.y) <= box.half_extents.y &&
         std::fabs(local.z) <= box.half_extents.z;
}

std::optional<Contact> SphereSphere(const WorldShape& a, const WorldShape& b, float gap) {
  const Vector3 d = b.center - a.center;
  const float reach = a.radius + b.radius;
  const float distance_sq = d.LengthSquared();
  // Squares are compared so that distant pairs skip the root. Radii 1 and 2 with gap 0.5 give no
  // contact from 3.5 apart; at 3.2 the depth is -0.2.
  if (distance_sq >= (reach + gap) * (reach + gap)) return std::nullopt;
  const float distance = std::sqrt(distance_sq);
  // Coincident centres have no direction between them, so a fixed one is used.
  const Vector3 normal = distance > kEpsilon ? d / distance : Vector3::Up();
  return Contact{normal, reach - distance};
}

std::optional<Contact> BoxSphere(const WorldShape& box, const WorldShape& sphere, float gap) {
  const Vector3 local = ToBoxFrame(box, sphere.center);
  if (!InsideBox(box, local)) {
    const Vector3 nearest = ClosestPoint(box, sphere.center);
    const Vector3 d = sphere.center - nearest;
    const float distance_sq = d.LengthSquared();
    const float reach = sphere.radius + gap;
    if (distance_sq >= reach * reach) return std::nullopt;
    const float distance = std::sqrt(distance_sq);
    // A centre practically on the surface gives no usable direction and falls through to the face
    // search.
    if (distance > kEpsilon) return Contact{d / distance, sphere.radius - distance};
  }
  // The centre is inside the box: push out through the nearest face.
  int axis = 0;
  float least = std::numeric_limits<float>::max();
  for (int i = 0; i < 3; ++i) {
    // Half extents (1, 2, 3) and a centre at (0.5, 0, 0) give 0.5, 2 and 3, so the x face wins and
    // the depth is 0.5 plus the radius.
    const float penetration = box.half_extents[i] - std::fabs(local[i]);
    if (penetration < least) {
      least = penetration;
      axis = i;
    }
  }
  const Vector3 normal = local[axis] < 0.0f ? -box.axes[axis] : box.axes[axis];
  return Contact{normal, least + sphere.radius};
}

// Half the length of the box's shadow on a unit axis; the absolute values pick the corner that
// reaches farthest.
float ProjectedRadius(const WorldShape& box, const Vector3& axis) {
  return box.half_extents.x * std::fabs(Vector3::Dot(box.axes[0], axis)) +
         box.half_extents.y * std::fabs(Vector3::Dot(box.axes[1], axis)) +
         box.half_extents.z * std::fabs(Vector3::Dot(box.axes[2], axis));
}

// Separating-axis test over the 15 candidate axes; the contact is along the axis of least overlap
// (for boxes apart, the axis that separates them most).
std::optional<Contact> BoxBox(const WorldShape& a, const WorldShape& b, float gap) {
  const Vector3 offset = b.center - a.center;
  Contact best{Vector3::Up(), std::numeric_limits<float>::max()};
  bool best_is_face = false;
  // False means the boxes are at least `gap` apart along this axis, which settles the whole pair.
  // Otherwise the axis is kept if it beats the best so far.
  const auto test = [&](Vector3 axis, bool face) {
    const float length = axis.Length();
    if (length < kEpsilon) return true;  // parallel edges: no axis here
    axis = axis / length;
    const float along = Vector3::Dot(offset, axis);
    const float overlap = ProjectedRadius(a, axis) + ProjectedRadius(b, axis) - std::fabs(along);
    if (overlap <= -gap) return false;
    // Edge axes win only by a margin: face contacts keep resting boxes steady.
    const float needed = best_is_face && !face ? best.depth - (1e-4f + 0.05f * std::fabs(best.depth)) : best.depth;
    // Against a best face depth of 0.1, an edge axis must come in below 0.0949.
    if (overlap < needed) {
      best = {along < 0.0f ? -axis : axis, overlap};
      best_is_face = face;
    }
    return true;
  };
  // Face axes go first, so that a face is already the best when the edge axes have to beat its
  // margin.
  for (int i = 0; i < 3; ++i)
    if (!test(a.axes[i], true)) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (!test(b.axes[i], true)) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!test(Vector3::Cross(a.axes[i], b.axes[j]), false)) return std::nullopt;
  return best;
}

}  // namespace

Pose Pose::At(const Vector3& position, const Quaternion& rotation, const Vector3& scale) {
  // Normalizing leaves the axis lengths to `scale` alone, and OrthonormalAxes reads them back as
  // the scale.
  const Quaternion q = rotation.Normalized();
  return {position, {q * Vector3{scale.x, 0.0f, 0.0f}, q * Vector3{0.0f, scale.y, 0.0f}, q * Vector3{0.0f, 0.0f, scale.z}}};
}

Pose PoseOf(const Entity& entity) { return PoseOf(entity, nullptr, Pose{}); }

Pose PoseOf(const Entity& entity, const Entity* ancestor, const Pose& ancestor_pose) {
  // Gather the chain up to the ancestor (or the root), then compose downwards.
  const Entity* chain[64];
  int depth = 0;
  Pose pose;
  for (const Entity* e = &entity; e; e = e->ParentPointer()) {
    // Tested before the entity is stored, so the ancestor's local transform is not applied on top
    // of its known pose.
    if (e == ancestor) {
      pose = ancestor_pose;
      break;
    }
    if (depth == 64) {  // deeper than any scene we make: fall back on the matrices
      const Matrix4x4 m = entity.GetTransform().ToWorldMatrix();
      const auto column = [&m](int i) {
        const Vector4 c = m.GetColumn(i);
        return Vector3{c.x, c.y, c.z};
      };
      return {column(3), {column(0), column(1), column(2)}};
    }
    chain[depth++] = e;
  }
  // The chain is stored child first, so it is walked backwards: each parent's pose must be
  // complete before its child's is built on it.
  for (int i = depth - 1; i >= 0; --i) {
    const Transform& local = chain[i]->GetTransform();
    const Pose step = Pose::At(local.LocalPosition(), local.LocalRotation(), local.LocalScale());
    // Under a parent at (10, 0, 0) with scale 2, a child at local (1, 0, 0) lands at (12, 0, 0).
    // Axes go through Linear because they must not pick up the translation.
    pose = {pose.Apply(step.position), {pose.Linear(step.axes[0]), pose.Linear(step.axes[1]), pose.Linear(step.axes[2])}};
  }
  return pose;
}

namespace {

// Comparing bits makes 0 and -0 differ, which costs a needless recomposition but never keeps a
// stale pose.
bool SameLocal(const Transform& local, const Vector3& position, const Quaternion& rotation, const Vector3& scale) {
  const Quaternion r = local.LocalRotation();
  return Same(local.LocalPosition(), position) && Same(local.LocalScale(), scale) &&
         std::memcmp(&r, &rotation, sizeof(Quaternion)) == 0;
}

}  // namespace

// Walks the live parents beside the stored links without composing anything.
PoseCache::Change PoseCache::Compare(const Entity& entity, const Entity* ancestor, const Pose& ancestor_pose) const {
  if (links_ < 0 || ancestor != ancestor_) return Change::Chain;
  const Entity* e = &entity;
  for (int i = 0; i < links_; ++i, e = e->ParentPointer()) {
    const Link& link = chain_[static_cast<std::size_t>(i)];
    // If the chain became shorter, e is null here and matches no stored link, so it is not
    // dereferenced below.
    if (e != link.entity) return Change::Chain;
    if (!SameLocal(e->GetTransform(), link.position, link.rotation, link.scale)) return Change::Chain;
  }
  // The stored links may all match while the live chain now continues to a new parent.
  if (e != ancestor) return Change::Chain;
  return Same(ancestor_pose, ancestor_pose_) ? Change::None : Change::Ancestor;
}

const Pose& PoseCache::Get(const Entity& entity, const Entity* ancestor, const Pose& ancestor_pose) {
  // Has to run before the members are overwritten, since it reads what the last Get stored.
  changed_ = Compare(entity, ancestor, ancestor_pose);
  if (changed_ == Change::None) return pose_;
  pose_ = PoseOf(entity, ancestor, ancestor_pose);
  // Remember the chain when it is short enough and really leads to the ancestor.
  links_ = -1;
  int count = 0;
  const Entity* e = &entity;
  for (; e && e != ancestor && count < kMaxLinks; e = e->ParentPointer(), ++count) {
    const Transform& local = e->GetTransform();
    chain_[static_cast<std::size_t>(count)] = {e, local.LocalPosition(), local.LocalRotation(), local.LocalScale()};
  }
  // Two nulls match as well: the walk reached the root. A chain that is too long or misses the
  // ancestor leaves links_ at -1, so the next Get composes again.
  if (e == ancestor) {
    links_ = count;
    ancestor_ = ancestor;
    ancestor_pose_ = ancestor_pose;
  }
  return pose_;
}

WorldShape SphereInWorld(const Pose& pose, const Vector3& center, float radius) {
  WorldShape shape;
  shape.kind = ShapeKind::Sphere;
  shape.center = pose.Apply(center);
  float largest = 0.0f;
  for (const Vector3& axis : pose.axes) largest = std::fmax(largest, axis.Length());
  // Radius 0.5 under scales (1, 3, 2) becomes 1.5, so the sphere covers the stretched shape.
  shape.radius = std::fabs(radius) * largest;
  return shape;
}

WorldShape BoxInWorld(const Pose& pose, const Vector3& center, const Vector3& size) {
  WorldShape shape;
  shape.kind = ShapeKind::Box;
  shape.center = pose.Apply(center);
  Vector3 scale;
  OrthonormalAxes(pose, shape.axes, scale);
  // `size` holds full edge lengths: 2 at scale 3 gives a half extent of 3.
  shape.half_extents = {std::fabs(size.x) * 0.5f * scale.x, std::fabs(size.y) * 0.5f * scale.y,
                        std::fabs(size.z) * 0.5f * scale.z};
  return shape;
}

AxisAlignedBox BoundsOf(const WorldShape& shape) {
  Vector3 extent;
  if (shape.kind == ShapeKind::Sphere) {
    extent = {shape.radius, shape.radius, shape.radius};
  } else {
    // Sums what each box axis contributes along world axis j. A unit cube turned 45 degrees about
    // one axis reaches about 0.707 along the other two.
    for (int j = 0; j < 3; ++j)
      extent[j] = std::fabs(shape.axes[0][j]) * shape.half_extents.x +
                  std::fabs(shape.axes[1][j]) * shape.half_extents.y + std::fabs(shape.axes[2][j]) * shape.half_extents.z;
  }
  return {shape.center - extent, shape.center + extent};
}

std::optional<Contact> Measure(const WorldShape& a, const WorldShape& b, float gap) {
  if (a.kind == ShapeKind::Sphere && b.kind == ShapeKind::Sphere) return SphereSphere(a, b, gap);
  if (a.kind == ShapeKind::Box && b.kind == ShapeKind::Box) return BoxBox(a, b, gap);
  if (a.kind == ShapeKind::Box) return BoxSphere(a, b, gap);
  // BoxSphere wants the box first, so the arguments are swapped and the normal is flipped back to
  // point from a to b.
  auto contact = BoxSphere(b, a, gap);
  if (contact) contact->normal = -contact->normal;
  return contact;
}

std::optional<Contact> Collide(const WorldShape& a, const WorldShape& b) {
  auto contact = Measure(a, b, 0.0f);
  // The negated test also drops a depth that is not a number.
  if (contact && !(contact->depth > 0.0f)) return std::nullopt;
  return contact;
}

std::optional<RayHit> Raycast(const WorldShape& shape, const Vector3& origin, const Vector3& direction,
                              float max_distance) {
  if (shape.kind == ShapeKind::Sphere) {
    const Vector3 m = origin - shape.center;
    // Solves t² + 2bt + c = 0, a form that holds only for a unit direction.
    const float c = m.LengthSquared() - shape.radius * shape.radius;
    if (c <= 0.0f) return std::nullopt;  // starts inside
    const float b = Vector3::Dot(m, direction);
    if (b > 0.0f) return std::nullopt;  // points away
    const float discriminant = b * b - c;
    if (discriminant < 0.0f) return std::nullopt;
    // The smaller root is the entry point. Radius 1 seen head-on from 5 away gives b = -5, c = 24
    // and a distance of 4.
    const float distance = std::fmax(-b - std::sqrt(discriminant), 0.0f);
    if (distance > max_distance) return std::nullopt;
    const Vector3 point = origin + direction * distance;
    const Vector3 outward = point - shape.center;
    return RayHit{distance, point, outward.LengthSquared() > 0.0f ? outward.Normalized() : -direction};
  }

  const Vector3 o = ToBoxFrame(shape, origin);
  if (InsideBox(shape, o)) return std::nullopt;
  const Vector3 d{Vector3::Dot(direction, shape.axes[0]), Vector3::Dot(direction, shape.axes[1]),
                  Vector3::Dot(direction, shape.axes[2])};
  // enter and leave bound the stretch of ray inside all slabs tested so far; starting leave at
  // max_distance drops hits beyond it.
  float enter = 0.0f;
  float leave = max_distance;
  int enter_axis = -1;
  for (int i = 0; i < 3; ++i) {
    const float h = shape.half_extents[i];
    // A ray parallel to these faces stays between them or never gets there, and dividing by d[i]
    // would be meaningless.
    if (std::fabs(d[i]) < kEpsilon) {
      if (std::fabs(o[i]) > h) return std::nullopt;
      continue;
    }
    float t1 = (-h - o[i]) / d[i];
    float t2 = (h - o[i]) / d[i];
    if (t1 > t2) std::swap(t1, t2);
    if (t1 > enter) {
      enter = t1;
      enter_axis = i;
    }
    leave = std::fmin(leave, t2);
    if (enter > leave) return std::nullopt;
  }
  // Without an entry face there is no normal, and the index below would be -1.
  if (enter_axis < 0) return std::nullopt;
  const Vector3 normal = d[enter_axis] > 0.0f ? -shape.axes[enter_axis] : shape.axes[enter_axis];
  return RayHit{enter, origin + direction * enter, normal};
}

Vector3 ClosestPoint(const WorldShape& shape, const Vector3& point) {
  if (shape.kind == ShapeKind::Sphere) {
    const Vector3 d = point - shape.center;
    const float distance_sq = d.LengthSquared();
    if (distance_sq <= shape.radius * shape.radius) return point;
    // The distance exceeds the radius here, so the division is never by zero.
    return shape.center + d * (shape.radius / std::sqrt(distance_sq));
  }
  const Vector3 local = ToBoxFrame(shape, point);
  if (InsideBox(shape, local)) return point;  // exactly, not through a round trip of the frames
  // Perpendicular axes let each coordinate be clamped alone: with half extents of 1, (3, 0.5, -2)
  // becomes (1, 0.5, -1).
  const Vector3 clamped{std::fmax(-shape.half_extents.x, std::fmin(local.x, shape.half_extents.x)),
                        std::fmax(-shape.half_extents.y, std::fmin(local.y, shape.half_extents.y)),
                        std::fmax(-shape.half_extents.z, std::fmin(local.z, shape.half_extents.z))};
  return FromBoxFrame(shape, clamped);
}

}  // namespace engine::collision
