#pragma once
// The pose of an entity: local position, rotation and scale relative to its parent, and the world
// pose derived from the parent chain.
//
// The world matrix and its inverse are kept until this transform or one above it changes: each
// transform stamps its world matrix when it makes it, and one made under a parent is reused while
// that parent is the same and its stamp has not changed (stamps are never used twice, so a new
// parent at a freed one's address does not pass for it). Checking walks the chain to the root;
// making again multiplies only where something changed. Main thread only, like its entity.

#include <cstdint>

#include "engine/math/Math.h"

namespace engine {

class Entity;

class Transform {
 public:
  explicit Transform(Entity& entity) noexcept : entity_(&entity), world_stamp_(NewStamp()) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  [[nodiscard]] Entity& GetEntity() const noexcept { return *entity_; }
  // The parent's transform, or null for a root entity.
  [[nodiscard]] const Transform* Parent() const;

  [[nodiscard]] Vector3 LocalPosition() const noexcept { return local_position_; }
  void SetLocalPosition(const Vector3& position) noexcept {
    local_position_ = position;
    Moved();
  }
  [[nodiscard]] Quaternion LocalRotation() const noexcept { return local_rotation_; }
  void SetLocalRotation(const Quaternion& rotation) noexcept {
    local_rotation_ = rotation;
    Moved();
  }
  [[nodiscard]] Vector3 LocalScale() const noexcept { return local_scale_; }
  void SetLocalScale(const Vector3& scale) noexcept {
    local_scale_ = scale;
    Moved();
  }
  [[nodiscard]] Vector3 LocalEulerDegrees() const { return local_rotation_.ToEulerDegrees(); }
  void SetLocalEulerDegrees(const Vector3& degrees) {
    SetLocalRotation(Quaternion::FromEulerDegrees(degrees.x, degrees.y, degrees.z));
  }

  [[nodiscard]] Vector3 Position() const;
  void SetPosition(const Vector3& position);
  [[nodiscard]] Quaternion Rotation() const;
  void SetRotation(const Quaternion& rotation);
  [[nodiscard]] Vector3 ToEulerDegrees() const { return Rotation().ToEulerDegrees(); }
  void SetEulerDegrees(const Vector3& degrees) { SetRotation(Quaternion::FromEulerDegrees(degrees.x, degrees.y, degrees.z)); }
  void SetPose(const Vector3& position, const Quaternion& rotation);
  // The world scale, ignoring the skew that rotated non-uniform parents introduce.
  [[nodiscard]] Vector3 WorldScale() const;

  [[nodiscard]] Matrix4x4 LocalMatrix() const;
  [[nodiscard]] Matrix4x4 ToWorldMatrix() const;
  [[nodiscard]] Matrix4x4 FromWorldMatrix() const;

  [[nodiscard]] Vector3 PointToWorld(const Vector3& local_point) const;
  [[nodiscard]] Vector3 PointToLocal(const Vector3& world_point) const;
  // Directions are rotated only; vectors are rotated and scaled.
  [[nodiscard]] Vector3 DirectionToWorld(const Vector3& local_direction) const;
  [[nodiscard]] Vector3 DirectionToLocal(const Vector3& world_direction) const;
  [[nodiscard]] Vector3 VectorToWorld(const Vector3& local_vector) const;
  [[nodiscard]] Vector3 VectorToLocal(const Vector3& world_vector) const;

  [[nodiscard]] Vector3 Right() const { return Rotation() * Vector3::Right(); }
  [[nodiscard]] Vector3 Up() const { return Rotation() * Vector3::Up(); }
  [[nodiscard]] Vector3 Forward() const { return Rotation() * Vector3::Forward(); }

  // Moves by a world-space offset.
  void MoveBy(const Vector3& world_offset) { SetPosition(Position() + world_offset); }
  // Turns by Euler angles in degrees about the local axes.
  void Rotate(const Vector3& local_degrees) {
    SetLocalRotation(local_rotation_ * Quaternion::FromEulerDegrees(local_degrees.x, local_degrees.y, local_degrees.z));
  }
  // Turns so that Forward points at the target, Up as close to `up` as possible.
  void FaceTowards(const Vector3& target, const Vector3& up = Vector3::Up());

 private:
  [[nodiscard]] static std::uint64_t NewStamp() noexcept;
  // The world matrix and its inverse, made again when stale.
  [[nodiscard]] const Matrix4x4& World() const;
  [[nodiscard]] const Matrix4x4& WorldInverse() const;
  void Moved() noexcept { world_valid_ = false; }

  Entity* entity_;  // the transform is a part of its entity and never outlives it
  Vector3 local_position_ = Vector3::Zero();
  Quaternion local_rotation_ = Quaternion::Identity();
  Vector3 local_scale_ = Vector3::One();
  // What is kept of the world pose; see the head of this file.
  mutable Matrix4x4 world_;
  mutable Matrix4x4 world_inverse_;
  mutable const Transform* world_parent_ = nullptr;  // the parent world_ was made under
  mutable std::uint64_t world_parent_stamp_ = 0;     // that parent's stamp then
  mutable std::uint64_t world_stamp_;                // new each time world_ is made
  mutable bool world_valid_ = false;                 // false: this transform moved since
  mutable bool inverse_valid_ = false;               // world_inverse_ is world_'s
};

}  // namespace engine
