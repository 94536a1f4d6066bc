#pragma once
// A body the physics simulation moves: it falls with gravity, slows with drag, takes forces and is
// kept out of other colliders. The colliders on its entity and on descendants that have no nearer
// body of their own make up its shape. Bodies move without turning.
//
// A kinematic body is not moved by the simulation: code (or an animation) moves its entity, and the
// simulation treats it as immovable when others hit it.
//
// A body that has stood still for a while falls asleep: the simulation leaves it where it is, at no
// cost, until a force, a new velocity, a move of its entity or a moving body next to it wakes it.

#include <cstdint>

#include "engine/Component.h"
#include "engine/math/Vector3.h"
#include "engine/physics/Shapes.h"

namespace engine {

class PhysicsWorld;

// How ApplyForce reads its vector.
enum class ForceKind {
  Force,           // newtons: divided by the mass, applied over the next step
  Acceleration,    // applied over the next step whatever the mass
  Impulse,         // newton-seconds: an instant change of momentum
  InstantVelocity,  // an instant change of velocity whatever the mass
};

class RigidBody : public Component {
 public:
  static constexpr float kDefaultMass = 1.0f;

  [[nodiscard]] float Mass() const noexcept { return mass_; }
  // Above zero and finite, or an argument out-of-range error.
  void SetMass(float mass);
  // Velocity lost per second, as a fraction: 0 keeps it, higher values slow the body sooner.
  [[nodiscard]] float Drag() const noexcept { return drag_; }
  void SetDrag(float drag);
  [[nodiscard]] bool IsKinematic() const noexcept { return kinematic_; }
  // Becoming kinematic drops the velocity and any force not yet applied.
  void SetKinematic(bool kinematic) noexcept;

  [[nodiscard]] Vector3 Velocity() const noexcept { return velocity_; }
  void SetVelocity(const Vector3& velocity);
  // Applied at the next simulation step, then forgotten. A kinematic body ignores forces; a vector
  // that is not finite is an argument error.
  void ApplyForce(const Vector3& force, ForceKind kind = ForceKind::Force);

  [[nodiscard]] bool IsSleeping() const noexcept { return sleeping_; }
  void Awaken() noexcept {
    sleeping_ = false;
    still_steps_ = 0;
  }

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  friend class PhysicsWorld;

  float mass_ = kDefaultMass;
  float drag_ = 0.0f;
  bool kinematic_ = false;
  Vector3 velocity_;
  Vector3 pending_acceleration_;     // force / mass and acceleration, over the next step
  Vector3 pending_velocity_change_;  // impulse / mass and velocity change, at once
  bool sleeping_ = false;
  int still_steps_ = 0;  // steps in a row without motion
  Vector3 last_seen_;    // where the body stood after the last step it took part in
  int step_index_ = -1;  // its place among the bodies of the step under way
  Entity* registered_entity_ = nullptr;  // set while registered, when the entity is certainly alive
  mutable collision::PoseCache pose_cache_;
};

}  // namespace engine
