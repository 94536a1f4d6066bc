/*
 * Holds a body's settings and gathers velocity changes and forces between steps; PhysicsWorld
 * reads them in its next step, clears the pending sums and writes the resulting velocity back.
 * Setters reject bad numbers before changing anything.
 */
#include "engine/physics/RigidBody.h"

#include <cmath>

#include "engine/World.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

namespace {

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void RigidBody::SetMass(float mass) {
  // The negated comparison also rejects NaN.
  if (!(mass > 0.0f) || !std::isfinite(mass)) throw ArgumentOutOfRangeError("A body's mass must be above zero.");
  mass_ = mass;
}

void RigidBody::SetDrag(float drag) {
  if (!(drag >= 0.0f) || !std::isfinite(drag)) throw ArgumentOutOfRangeError("A body's drag must be zero or more.");
  drag_ = drag;
}

void RigidBody::SetKinematic(bool kinematic) noexcept {
  kinematic_ = kinematic;
  Awaken();
  if (!kinematic) return;
  // The step never writes a kinematic body's velocity back, so an old one would return once the
  // body turned dynamic again.
  velocity_ = Vector3::Zero();
  pending_acceleration_ = Vector3::Zero();
  pending_velocity_change_ = Vector3::Zero();
}

void RigidBody::SetVelocity(const Vector3& velocity) {
  if (!IsFinite(velocity)) throw ArgumentError("A body's velocity must be finite.");
  if (kinematic_) return;
  velocity_ = velocity;
  Awaken();
}

void RigidBody::ApplyForce(const Vector3& force, ForceKind kind) {
  if (!IsFinite(force)) throw ArgumentError("A force must be finite.");
  if (kinematic_) return;
  // A step clears pending sums even for sleeping bodies, so without waking, the force would be
  // lost.
  Awaken();
  switch (kind) {
    // Uses the mass at this call: force 10 on mass 2 adds 5, which a 0.02 s step turns into 0.1 of
    // velocity before drag.
    case ForceKind::Force: pending_acceleration_ += force / mass_; break;
    case ForceKind::Acceleration: pending_acceleration_ += force; break;
    case ForceKind::Impulse: pending_velocity_change_ += force / mass_; break;
    case ForceKind::InstantVelocity: pending_velocity_change_ += force; break;
  }
}

void RigidBody::OnEnabled() {
  registered_entity_ = &GetEntity();
  GetWorld().Service<PhysicsWorld>().Register(*this);
}

void RigidBody::OnDisabled() {
  if (auto* physics = GetWorld().FindService<PhysicsWorld>()) physics->Unregister(*this);
}

// Velocity, pending forces and sleep state start afresh in the copy.
std::shared_ptr<Component> RigidBody::OnClone() const {
  auto copy = std::make_shared<RigidBody>();
  copy->mass_ = mass_;
  copy->drag_ = drag_;
  copy->kinematic_ = kinematic_;
  return copy;
}

}  // namespace engine
