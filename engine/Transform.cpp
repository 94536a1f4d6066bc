/*
 * Derives world poses from the local pose and the parent chain, and converts world-space requests
 * back into local values. Points and vectors go through the cached world matrix or its inverse,
 * while rotation and scale are composed up the chain on each call. A setter marks only its own
 * transform stale; descendants find out at their next read by comparing stamps.
 */
#include "engine/Transform.h"

#include <atomic>

#include "engine/Entity.h"

namespace engine {

const Transform* Transform::Parent() const {
  const Entity* parent = entity_->ParentPointer();
  return parent ? &parent->GetTransform() : nullptr;
}

Matrix4x4 Transform::LocalMatrix() const { return Matrix4x4::FromPose(local_position_, local_rotation_, local_scale_); }

// Relaxed order is enough because only uniqueness matters. Counting starts at 1, so the 0 stored
// for a root is never a real stamp.
std::uint64_t Transform::NewStamp() noexcept {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

const Matrix4x4& Transform::World() const {
  const Transform* parent = Parent();
  if (parent) {
    const Matrix4x4& above = parent->World();  // brings the parent's stamp up to date first
    if (world_valid_ && world_parent_ == parent && world_parent_stamp_ == parent->world_stamp_) return world_;
    world_ = above * LocalMatrix();
    world_parent_stamp_ = parent->world_stamp_;
  } else {
    // After a detach world_parent_ still names the old parent, so the matrix made under it is not
    // reused.
    if (world_valid_ && world_parent_ == nullptr) return world_;
    world_ = LocalMatrix();
    world_parent_stamp_ = 0;
  }
  world_parent_ = parent;
  world_valid_ = true;
  // The inverse is only marked stale here; WorldInverse computes it when somebody asks.
  inverse_valid_ = false;
  world_stamp_ = NewStamp();
  return world_;
}

const Matrix4x4& Transform::WorldInverse() const {
  const Matrix4x4& world = World();
  if (!inverse_valid_) {
    world_inverse_ = world.Inverse();
    inverse_valid_ = true;
  }
  return world_inverse_;
}

Matrix4x4 Transform::ToWorldMatrix() const { return World(); }

Matrix4x4 Transform::FromWorldMatrix() const { return WorldInverse(); }

// Uses the parent's matrix only, so a local move does not force this transform's own matrix to be
// rebuilt.
Vector3 Transform::Position() const {
  const Transform* parent = Parent();
  return parent ? parent->World().ApplyAffineToPoint(local_position_) : local_position_;
}

void Transform::SetPosition(const Vector3& position) {
  const Transform* parent = Parent();
  // Under an unrotated, unscaled parent at (10, 0, 0), world (12, 0, 0) is stored as local (2, 0,
  // 0).
  local_position_ = parent ? parent->WorldInverse().ApplyAffineToPoint(position) : position;
  Moved();
}

Quaternion Transform::Rotation() const {
  const Transform* parent = Parent();
  return parent ? parent->Rotation() * local_rotation_ : local_rotation_;
}

void Transform::SetRotation(const Quaternion& rotation) {
  const Transform* parent = Parent();
  // World rotation is parent times local, so the parent's inverse goes on the left.
  local_rotation_ = parent ? Quaternion::Inverse(parent->Rotation()) * rotation : rotation;
  Moved();
}

void Transform::SetPose(const Vector3& position, const Quaternion& rotation) {
  SetPosition(position);
  SetRotation(rotation);
}

// Multiplies axis by axis: (2, 1, 1) above a local (3, 1, 1) gives (6, 1, 1).
Vector3 Transform::WorldScale() const {
  const Transform* parent = Parent();
  if (!parent) return local_scale_;
  return Vector3::Scale(parent->WorldScale(), local_scale_);
}

Vector3 Transform::PointToWorld(const Vector3& local_point) const { return World().ApplyAffineToPoint(local_point); }

Vector3 Transform::PointToLocal(const Vector3& world_point) const {
  return WorldInverse().ApplyAffineToPoint(world_point);
}

Vector3 Transform::DirectionToWorld(const Vector3& local_direction) const { return Rotation() * local_direction; }

Vector3 Transform::DirectionToLocal(const Vector3& world_direction) const {
  return Quaternion::Inverse(Rotation()) * world_direction;
}

Vector3 Transform::VectorToWorld(const Vector3& local_vector) const { return World().ApplyToDirection(local_vector); }

Vector3 Transform::VectorToLocal(const Vector3& world_vector) const {
  return WorldInverse().ApplyToDirection(world_vector);
}

void Transform::FaceTowards(const Vector3& target, const Vector3& up) {
  const Vector3 forward = target - Position();
  // A target at this very position gives no direction, so the rotation stays as it was.
  if (forward.LengthSquared() == 0.0f) return;
  SetRotation(Quaternion::FacingRotation(forward, up));
}

}  // namespace engine
