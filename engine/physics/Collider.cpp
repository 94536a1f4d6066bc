/*
 * Ties collision shapes to the physics world: a collider registers when enabled, unregisters when
 * disabled, and builds its world shape on request from the entity's pose. The sphere and box
 * supply that shape through ShapeAt, and their setters invalidate the remembered one.
 */
#include "engine/physics/Collider.h"

#include <cmath>

#include "engine/World.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RigidBody.h"

namespace engine {

// --- Collider

Ref<RigidBody> Collider::AttachedBody() const {
  // A body that does not receive callbacks is passed over and the search goes on upwards, so the
  // collider can belong to a body further up.
  for (const Entity* e = &GetEntity(); e; e = e->ParentPointer())
    for (const auto& body : e->FindComponents<RigidBody>())
      if (body->ReceivesCallbacks()) return body;
  return Ref<RigidBody>();
}

Vector3 Collider::ClosestPoint(const Vector3& point) const { return collision::ClosestPoint(WorldShape(), point); }

AxisAlignedBox Collider::Bounds() const { return collision::BoundsOf(WorldShape()); }

void Collider::OnEnabled() {
  registered_entity_ = &GetEntity();
  GetWorld().Service<PhysicsWorld>().Register(*this);
}

void Collider::OnDisabled() {
  overlaps_.clear();
  // Looked up as a pointer because the world may have no physics service at this point.
  if (auto* physics = GetWorld().FindService<PhysicsWorld>()) physics->Unregister(*this);
}

// --- SphereVolume

void SphereVolume::SetRadius(float radius) {
  // The negated test also rejects NaN, and a throw leaves the old radius and shape untouched.
  if (!(radius >= 0.0f) || !std::isfinite(radius)) throw ArgumentOutOfRangeError("A sphere's radius must be zero or more.");
  radius_ = radius;
  // Without this the simulation could keep using the old shape, as the entity's pose has not
  // changed.
  ShapeChanged();
}

collision::WorldShape SphereVolume::ShapeAt(const collision::Pose& pose) const {
  return collision::SphereInWorld(pose, Center(), radius_);
}

std::shared_ptr<Component> SphereVolume::OnClone() const {
  auto copy = std::make_shared<SphereVolume>();
  CopyColliderSettingsTo(*copy);
  copy->radius_ = radius_;
  return copy;
}

// --- BoxVolume

void BoxVolume::SetSize(const Vector3& size) {
  // A side of zero is accepted; NaN and infinity are not.
  if (!(size.x >= 0.0f && size.y >= 0.0f && size.z >= 0.0f) || !std::isfinite(size.x) || !std::isfinite(size.y) ||
      !std::isfinite(size.z))
    throw ArgumentOutOfRangeError("A box's size cannot be negative.");
  size_ = size;
  ShapeChanged();
}

collision::WorldShape BoxVolume::ShapeAt(const collision::Pose& pose) const {
  return collision::BoxInWorld(pose, Center(), size_);
}

std::shared_ptr<Component> BoxVolume::OnClone() const {
  auto copy = std::make_shared<BoxVolume>();
  CopyColliderSettingsTo(*copy);
  copy->size_ = size_;
  return copy;
}

}  // namespace engine
