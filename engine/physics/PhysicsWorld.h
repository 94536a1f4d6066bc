#pragma once
// The physics simulation of one world (World::Service<PhysicsWorld>()), small and deterministic.
//
// It runs once per fixed step, after the physics-step callbacks; so no step runs while the time
// scale is 0. A step pushes every entity's pose into its body, applies gravity, forces and drag,
// moves the bodies, keeps them out of each other and out of static colliders (a few rounds of
// position correction with inelastic, frictional velocity changes), writes the new positions back to
// the entities, and then updates the triggers' overlaps and raises their events.
//
// Everything runs in the order the components were enabled, so equal inputs give equal runs.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/ComponentRegistry.h"
#include "engine/Layers.h"
#include "engine/Object.h"
#include "engine/World.h"
#include "engine/math/Vector3.h"
#include "engine/physics/Collider.h"
#include "engine/physics/RigidBody.h"
#include "engine/physics/Shapes.h"

namespace engine {

struct RaycastHit {
  Ref<Collider> collider;
  Vector3 point;
  Vector3 normal;
  float distance = 0.0f;
};

class PhysicsWorld {
 public:
  static constexpr Vector3 kDefaultGravity{0.0f, -9.81f, 0.0f};
  static constexpr int kDefaultSolverRounds = 6;
  static constexpr float kDefaultFriction = 0.5f;

  explicit PhysicsWorld(World& world);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  [[nodiscard]] Vector3 Gravity() const noexcept { return gravity_; }
  void SetGravity(const Vector3& gravity) noexcept { gravity_ = gravity; }
  // Rounds of contact correction per step: at least 1.
  [[nodiscard]] int SolverRounds() const noexcept { return solver_rounds_; }
  void SetSolverRounds(int rounds);
  // The friction of every contact: 0 slides freely.
  [[nodiscard]] float Friction() const noexcept { return friction_; }
  void SetFriction(float friction);

  // The nearest collider that a ray meets within `max_distance`, among the active and enabled ones
  // whose entity's layer is in `layer_mask`; triggers only when `hit_triggers`. A ray that starts
  // inside a collider does not hit that collider. A zero direction hits nothing.
  [[nodiscard]] std::optional<RaycastHit> Raycast(const Vector3& origin, const Vector3& direction,
                                                  float max_distance = std::numeric_limits<float>::infinity(),
                                                  std::uint32_t layer_mask = LayerTable::kEverything,
                                                  bool hit_triggers = true) const;

  // One step of `dt` seconds; the world's fixed-step pass calls it with the fixed step.
  void Simulate(float dt);
  [[nodiscard]] std::int64_t StepCount() const noexcept { return step_count_; }

  // The components register themselves while active and enabled.
  void Register(RigidBody& body);
  void Unregister(const RigidBody& body);
  void Register(Collider& collider);
  void Unregister(const Collider& collider);

 private:
  struct BodyState {
    std::shared_ptr<RigidBody> body;
    Entity* entity = nullptr;
    Vector3 start;
    Vector3 position;
    Vector3 velocity;
    float inverse_mass = 0.0f;  // 0: kinematic
  };
  struct ColliderState {
    std::shared_ptr<Collider> collider;
    int body = -1;  // index into bodies_, or -1 for static
    collision::WorldShape shape;
    Vector3 offset;  // shape centre minus body position
    AxisAlignedBox bounds;
  };

  void GatherBodies();
  void GatherColliders();
  void Integrate(float dt);
  void FindPairs();
  void Solve();
  void WriteBack();
  void UpdateTriggers();
  [[nodiscard]] collision::WorldShape ShapeNow(const ColliderState& state) const;

  World& world_;
  World::PassId pass_ = 0;
  Vector3 gravity_ = kDefaultGravity;
  int solver_rounds_ = kDefaultSolverRounds;
  float friction_ = kDefaultFriction;
  std::int64_t step_count_ = 0;

  // Registered components, in the order they were enabled.
  ComponentRegistry<RigidBody> registered_bodies_;
  ComponentRegistry<Collider> registered_colliders_;

  // Scratch of one step, kept to reuse its memory.
  std::vector<std::shared_ptr<RigidBody>> body_snapshot_;
  std::vector<std::shared_ptr<Collider>> collider_snapshot_;
  std::vector<BodyState> bodies_;
  std::vector<ColliderState> colliders_;
  std::vector<int> solids_;    // indices of non-trigger colliders
  std::vector<int> triggers_;  // indices of triggers
  std::vector<std::pair<int, int>> pairs_;
  std::vector<int> sweep_;
  std::unordered_map<const Entity*, int> body_of_entity_;
};

}  // namespace engine
