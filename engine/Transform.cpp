#include "engine/Transform.h"

#include "engine/Entity.h"

namespace engine {

const Transform* Transform::Parent() const {
  const Entity* parent = entity_->ParentPointer();
  return parent ? &parent->GetTransform() : nullptr;
}

Matrix4x4 Transform::LocalMatrix() const { return Matrix4x4::FromPose(local_position_, local_rotation_, local_scale_); }

Matrix4x4 Transform::ToWorldMatrix() const {
  const Transform* parent = Parent();
  return parent ? parent->ToWorldMatrix() * LocalMatrix() : LocalMatrix();
}

Matrix4x4 Transform::FromWorldMatrix() const { return ToWorldMatrix().Inverse(); }

Vector3 Transform::Position() const {
  const Transform* parent = Parent();
  return parent ? parent->ToWorldMatrix().ApplyAffineToPoint(local_position_) : local_position_;
}

void Transform::SetPosition(const Vector3& position) {
  const Transform* parent = Parent();
  local_position_ = parent ? parent->FromWorldMatrix().ApplyAffineToPoint(position) : position;
}

Quaternion Transform::Rotation() const {
  const Transform* parent = Parent();
  return parent ? parent->Rotation() * local_rotation_ : local_rotation_;
}

void Transform::SetRotation(const Quaternion& rotation) {
  const Transform* parent = Parent();
  local_rotation_ = parent ? Quaternion::Inverse(parent->Rotation()) * rotation : rotation;
}

void Transform::SetPose(const Vector3& position, const Quaternion& rotation) {
  SetPosition(position);
  SetRotation(rotation);
}

Vector3 Transform::WorldScale() const {
  const Transform* parent = Parent();
  if (!parent) return local_scale_;
  return Vector3::Scale(parent->WorldScale(), local_scale_);
}

Vector3 Transform::PointToWorld(const Vector3& local_point) const {
  return ToWorldMatrix().ApplyAffineToPoint(local_point);
}

Vector3 Transform::PointToLocal(const Vector3& world_point) const {
  return FromWorldMatrix().ApplyAffineToPoint(world_point);
}

Vector3 Transform::DirectionToWorld(const Vector3& local_direction) const { return Rotation() * local_direction; }

Vector3 Transform::DirectionToLocal(const Vector3& world_direction) const {
  return Quaternion::Inverse(Rotation()) * world_direction;
}

Vector3 Transform::VectorToWorld(const Vector3& local_vector) const {
  return ToWorldMatrix().ApplyToDirection(local_vector);
}

Vector3 Transform::VectorToLocal(const Vector3& world_vector) const {
  return FromWorldMatrix().ApplyToDirection(world_vector);
}

void Transform::FaceTowards(const Vector3& target, const Vector3& up) {
  const Vector3 forward = target - Position();
  if (forward.LengthSquared() == 0.0f) return;
  SetRotation(Quaternion::FacingRotation(forward, up));
}

}  // namespace engine
