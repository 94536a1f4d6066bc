#include "engine/Transform.h"

#include "engine/Entity.h"

namespace engine {

const Transform* Transform::Parent() const {
  const Entity* parent = entity_->ParentPointer();
  return parent ? &parent->GetTransform() : nullptr;
}

Matrix4x4 Transform::LocalMatrix() const { return Matrix4x4::TRS(local_position_, local_rotation_, local_scale_); }

Matrix4x4 Transform::LocalToWorldMatrix() const {
  const Transform* parent = Parent();
  return parent ? parent->LocalToWorldMatrix() * LocalMatrix() : LocalMatrix();
}

Matrix4x4 Transform::WorldToLocalMatrix() const { return LocalToWorldMatrix().Inverse(); }

Vector3 Transform::Position() const {
  const Transform* parent = Parent();
  return parent ? parent->LocalToWorldMatrix().MultiplyPoint3x4(local_position_) : local_position_;
}

void Transform::SetPosition(const Vector3& position) {
  const Transform* parent = Parent();
  local_position_ = parent ? parent->WorldToLocalMatrix().MultiplyPoint3x4(position) : position;
}

Quaternion Transform::Rotation() const {
  const Transform* parent = Parent();
  return parent ? parent->Rotation() * local_rotation_ : local_rotation_;
}

void Transform::SetRotation(const Quaternion& rotation) {
  const Transform* parent = Parent();
  local_rotation_ = parent ? Quaternion::Inverse(parent->Rotation()) * rotation : rotation;
}

void Transform::SetPositionAndRotation(const Vector3& position, const Quaternion& rotation) {
  SetPosition(position);
  SetRotation(rotation);
}

Vector3 Transform::LossyScale() const {
  const Transform* parent = Parent();
  if (!parent) return local_scale_;
  return Vector3::Scale(parent->LossyScale(), local_scale_);
}

Vector3 Transform::TransformPoint(const Vector3& local_point) const {
  return LocalToWorldMatrix().MultiplyPoint3x4(local_point);
}

Vector3 Transform::InverseTransformPoint(const Vector3& world_point) const {
  return WorldToLocalMatrix().MultiplyPoint3x4(world_point);
}

Vector3 Transform::TransformDirection(const Vector3& local_direction) const { return Rotation() * local_direction; }

Vector3 Transform::InverseTransformDirection(const Vector3& world_direction) const {
  return Quaternion::Inverse(Rotation()) * world_direction;
}

Vector3 Transform::TransformVector(const Vector3& local_vector) const {
  return LocalToWorldMatrix().MultiplyVector(local_vector);
}

Vector3 Transform::InverseTransformVector(const Vector3& world_vector) const {
  return WorldToLocalMatrix().MultiplyVector(world_vector);
}

void Transform::LookAt(const Vector3& target, const Vector3& up) {
  const Vector3 forward = target - Position();
  if (forward.SqrMagnitude() == 0.0f) return;
  SetRotation(Quaternion::LookRotation(forward, up));
}

}  // namespace engine
