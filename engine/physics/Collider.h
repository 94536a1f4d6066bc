#pragma once
// A collision shape on an entity; it turns and scales with the entity. A collider belongs to the
// nearest body on its entity or an ancestor (active and enabled); one with no body is static.
//
// A trigger takes no part in contacts: it only reports which colliders overlap it, after each
// simulation step, and raises its entered and exited events when that changes.

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/math/Vector3.h"
#include "engine/physics/Shapes.h"

namespace engine {

class PhysicsWorld;
class RigidBody;
struct RaycastHit;

class Collider : public Component {
 public:
  [[nodiscard]] bool IsTrigger() const noexcept { return trigger_; }
  void SetTrigger(bool trigger) noexcept { trigger_ = trigger; }
  // The shape's centre in the entity's local space.
  [[nodiscard]] Vector3 Center() const noexcept { return center_; }
  void SetCenter(const Vector3& center) noexcept { center_ = center; }

  // The body this collider moves with, or none (static).
  [[nodiscard]] Ref<RigidBody> AttachedBody() const;
  // The point of the collider nearest to a world point: the point itself when it lies inside or on
  // the surface.
  [[nodiscard]] Vector3 ClosestPoint(const Vector3& point) const;
  [[nodiscard]] AxisAlignedBox Bounds() const;
  // The shape as it stands now, in world space.
  [[nodiscard]] virtual collision::WorldShape WorldShape() const = 0;

  // Trigger only: the colliders overlapping it after the last step, in the simulation's order.
  [[nodiscard]] const std::vector<Ref<Collider>>& Overlaps() const noexcept { return overlaps_; }
  [[nodiscard]] Event<Collider&>& TriggerEntered() noexcept { return trigger_entered_; }
  [[nodiscard]] Event<Collider&>& TriggerExited() noexcept { return trigger_exited_; }

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
  // For the clone hooks of the shapes.
  void CopyColliderSettingsTo(Collider& copy) const noexcept {
    copy.trigger_ = trigger_;
    copy.center_ = center_;
  }

 private:
  friend class PhysicsWorld;

  bool trigger_ = false;
  Vector3 center_;
  std::vector<Ref<Collider>> overlaps_;
  Event<Collider&> trigger_entered_;
  Event<Collider&> trigger_exited_;
};

class SphereCollider final : public Collider {
 public:
  static constexpr float kDefaultRadius = 0.5f;

  [[nodiscard]] float Radius() const noexcept { return radius_; }
  // Zero or more, or an argument out-of-range error.
  void SetRadius(float radius);
  [[nodiscard]] collision::WorldShape WorldShape() const override;

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  float radius_ = kDefaultRadius;
};

class BoxCollider final : public Collider {
 public:
  [[nodiscard]] Vector3 Size() const noexcept { return size_; }
  // No negative side, or an argument out-of-range error.
  void SetSize(const Vector3& size);
  [[nodiscard]] collision::WorldShape WorldShape() const override;

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  Vector3 size_ = Vector3::One();
};

}  // namespace engine
