#pragma once
// A collision shape on an entity; it turns and scales with the entity. A collider belongs to the
// nearest body on its entity or an ancestor (active and enabled); one with no body is static.
//
// A trigger takes no part in contacts: it only reports which colliders overlap it, after each
// simulation step, and raises its entered and exited events when that changes.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/math/Vector3.h"
#include "engine/physics/Shapes.h"

namespace engine {

class PhysicsWorld;
class RigidBody;
struct RayHit;

class Collider : public Component {
 public:
  [[nodiscard]] bool IsSensor() const noexcept { return sensor_; }
  void SetSensor(bool sensor) noexcept { sensor_ = sensor; }
  // The shape's centre in the entity's local space.
  [[nodiscard]] Vector3 Center() const noexcept { return center_; }
  void SetCenter(const Vector3& center) noexcept {
    center_ = center;
    ShapeChanged();
  }

  // The body this collider moves with, or none (static).
  [[nodiscard]] Ref<RigidBody> AttachedBody() const;
  // The point of the collider nearest to a world point: the point itself when it lies inside or on
  // the surface.
  [[nodiscard]] Vector3 ClosestPoint(const Vector3& point) const;
  [[nodiscard]] AxisAlignedBox Bounds() const;
  // The shape as it stands now, in world space.
  [[nodiscard]] collision::WorldShape WorldShape() const { return ShapeAt(collision::PoseOf(GetEntity())); }
  // The shape when the entity stands at `pose`.
  [[nodiscard]] virtual collision::WorldShape ShapeAt(const collision::Pose& pose) const = 0;

  // Trigger only: the colliders overlapping it after the last step, in the simulation's order.
  [[nodiscard]] const std::vector<Ref<Collider>>& Overlaps() const noexcept { return overlaps_; }
  [[nodiscard]] Event<Collider&>& TriggerEntered() noexcept { return trigger_entered_; }
  [[nodiscard]] Event<Collider&>& TriggerExited() noexcept { return trigger_exited_; }

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
  // The shapes' setters call it: the shape the simulation remembers is stale.
  void ShapeChanged() noexcept { pose_cache_.Invalidate(); }
  // For the clone hooks of the shapes.
  void CopyColliderSettingsTo(Collider& copy) const noexcept {
    copy.sensor_ = sensor_;
    copy.center_ = center_;
  }

 private:
  friend class PhysicsWorld;

  bool sensor_ = false;
  Vector3 center_;
  std::vector<Ref<Collider>> overlaps_;
  Entity* registered_entity_ = nullptr;  // set while registered, when the entity is certainly alive
  // The body found for this collider by the last step, valid while the set of bodies is unchanged.
  RigidBody* cached_body_ = nullptr;
  const Entity* cached_body_entity_ = nullptr;
  std::uint64_t cached_bodies_version_ = 0;
  // The world shape last made, kept while the pose it was made from holds (queries refresh it too).
  mutable collision::PoseCache pose_cache_;
  mutable collision::WorldShape cached_shape_;
  Event<Collider&> trigger_entered_;
  Event<Collider&> trigger_exited_;
};

class SphereVolume final : public Collider {
 public:
  static constexpr float kDefaultRadius = 0.5f;

  [[nodiscard]] float Radius() const noexcept { return radius_; }
  // Zero or more, or an argument out-of-range error.
  void SetRadius(float radius);
  [[nodiscard]] collision::WorldShape ShapeAt(const collision::Pose& pose) const override;

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  float radius_ = kDefaultRadius;
};

class BoxVolume final : public Collider {
 public:
  [[nodiscard]] Vector3 Size() const noexcept { return size_; }
  // No negative side, or an argument out-of-range error.
  void SetSize(const Vector3& size);
  [[nodiscard]] collision::WorldShape ShapeAt(const collision::Pose& pose) const override;

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  Vector3 size_ = Vector3::One();
};

}  // namespace engine
