#pragma once
// The physics simulation of one world (World::Service<PhysicsWorld>()), small and deterministic.
//
// It runs once per fixed step, after the physics-step callbacks; so no step runs while the time
// scale is 0. A step pushes every entity's pose into its body, applies gravity, forces and drag to
// the velocities, measures the contacts (also of pairs about to meet in this step), changes the
// velocities so that no contact closes further than it may (no bounce, with friction), moves the
// bodies, pushes apart what still overlaps, writes the new positions back to the entities, and then
// updates the triggers' overlaps and raises their events. Bodies at rest fall asleep and cost
// nothing until something wakes them (see RigidBody).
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

struct RayHit {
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
  // A body that stays slower than this, in its velocity and in how far it moved, for kStepsToSleep
  // steps in a row falls asleep.
  static constexpr float kSleepSpeed = 0.05f;
  static constexpr int kStepsToSleep = 30;

  explicit PhysicsWorld(World& world);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  [[nodiscard]] Vector3 Gravity() const noexcept { return gravity_; }
  void SetGravity(const Vector3& gravity) noexcept { gravity_ = gravity; }
  // Rounds of the contact solver per step: at least 1.
  [[nodiscard]] int SolverRounds() const noexcept { return solver_rounds_; }
  void SetSolverRounds(int rounds);
  // The friction of every contact: 0 slides freely.
  [[nodiscard]] float Friction() const noexcept { return friction_; }
  void SetFriction(float friction);

  // The nearest collider that a ray meets within `max_distance`, among the active and enabled ones
  // whose entity's layer is in `layer_mask`; triggers only when `hit_triggers`. A ray that starts
  // inside a collider does not hit that collider. A zero direction hits nothing.
  [[nodiscard]] std::optional<RayHit> Raycast(const Vector3& origin, const Vector3& direction,
                                                  float max_distance = std::numeric_limits<float>::infinity(),
                                                  std::uint32_t layer_mask = LayerTable::kEverything,
                                                  bool hit_triggers = true) const;

  // One step of `dt` seconds; the world's fixed-step pass calls it with the fixed step.
  void Simulate(float dt);
  [[nodiscard]] std::int64_t StepCount() const noexcept { return step_count_; }

  // The components register themselves while active and enabled (and only then: the simulation and
  // the queries rely on it).
  void Register(RigidBody& body);
  void Unregister(const RigidBody& body);
  void Register(Collider& collider);
  void Unregister(const Collider& collider);

 private:
  struct BodyState {
    RigidBody* body = nullptr;  // kept alive by the step's snapshot
    Entity* entity = nullptr;
    collision::Pose pose;  // of the entity when the step began
    Vector3 start;
    Vector3 previous;  // where the last step left it; elsewhere now if code moved it
    Vector3 position;
    Vector3 velocity;
    float inverse_mass = 0.0f;  // of the body, whether it takes part in this step or not
    bool dynamic = false;       // not kinematic
    bool awake = false;         // takes part in this step: dynamic and not asleep, or kinematic and moved
    // How much the body gives way in a contact: kinematic and sleeping bodies do not.
    [[nodiscard]] float Weight() const noexcept { return dynamic && awake ? inverse_mass : 0.0f; }
  };
  struct ColliderState {
    Collider* collider = nullptr;  // kept alive by the step's snapshot
    int body = -1;  // index into bodies_, or -1 for static
    bool dynamic = false;  // on a body that is not kinematic
    bool awake = false;    // on a body that takes part in this step
    collision::WorldShape shape;
    Vector3 offset;  // shape centre minus body position
    AxisAlignedBox bounds;
  };
  struct PairContact {
    int a = -1;  // body indices, -1 for static
    int b = -1;
    collision::Contact contact;  // a negative depth is the gap still open
    float normal_impulse = 0.0f;  // accumulated over the rounds, per unit of weight
    Vector3 friction_impulse;
  };

  void GatherBodies();
  void GatherColliders();
  [[nodiscard]] int BodyIndexOf(Collider& collider, const Entity& entity);
  void IntegrateVelocities(float dt);
  void FindPairs(float dt);
  void MeasureContacts(float dt);
  void SolveVelocities(float dt);
  void IntegratePositions(float dt);
  void SeparateOverlaps();
  void WriteBack(float dt);
  void WakeNeighboursOfMovingBodies();
  [[nodiscard]] BodyState* BodyAt(int index) noexcept {
    return index >= 0 ? &bodies_[static_cast<std::size_t>(index)] : nullptr;
  }
  // The two bodies of a contact (null for the static world) and how much each gives way.
  struct ContactBodies {
    BodyState* a;
    BodyState* b;
    float wa;
    float wb;
    float w;  // wa + wb: 0 when neither can move
  };
  [[nodiscard]] ContactBodies BodiesOf(const PairContact& entry) noexcept {
    BodyState* a = BodyAt(entry.a);
    BodyState* b = BodyAt(entry.b);
    const float wa = a ? a->Weight() : 0.0f;
    const float wb = b ? b->Weight() : 0.0f;
    return {a, b, wa, wb, wa + wb};
  }

  void UpdateTriggers();
  [[nodiscard]] collision::WorldShape ShapeNow(const ColliderState& state) const;
  // A collider's shape as it stands, remade only when its pose or its body's has changed.
  [[nodiscard]] const collision::WorldShape& CurrentShape(const Collider& collider, const Entity& entity) const;

  World& world_;
  World::PassId pass_ = 0;
  Vector3 gravity_ = kDefaultGravity;
  int solver_rounds_ = kDefaultSolverRounds;
  float friction_ = kDefaultFriction;
  std::int64_t step_count_ = 0;
  bool wake_all_ = false;  // a collider or body left: whatever rested on it must look again
  std::uint64_t bodies_version_ = 1;  // changes whenever a body joins or leaves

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
  std::vector<PairContact> contacts_;
  struct SweepEntry {
    AxisAlignedBox bounds;
    int collider;
    int body;
    bool dynamic;
  };
  std::vector<SweepEntry> moving_;
  std::vector<SweepEntry> resting_;
  std::unordered_map<const Entity*, int> body_of_entity_;
};

}  // namespace engine
