#include "engine/physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

#include "engine/Errors.h"

namespace engine {

PhysicsWorld::PhysicsWorld(World& world) : world_(world) {
  pass_ = world_.AddPass(FramePhase::PhysicsSimulation, [this] { Simulate(world_.GetTime().FixedDeltaTime()); });
}

PhysicsWorld::~PhysicsWorld() { world_.RemovePass(pass_); }

void PhysicsWorld::SetSolverRounds(int rounds) {
  if (rounds < 1) throw ArgumentOutOfRangeError("The physics solver needs at least one round.");
  solver_rounds_ = rounds;
}

void PhysicsWorld::SetFriction(float friction) {
  if (!(friction >= 0.0f) || !std::isfinite(friction)) throw ArgumentOutOfRangeError("Friction must be zero or more.");
  friction_ = friction;
}

void PhysicsWorld::Register(RigidBody& body) { registered_bodies_.Add(body); }
void PhysicsWorld::Unregister(const RigidBody& body) { registered_bodies_.Remove(body); }
void PhysicsWorld::Register(Collider& collider) { registered_colliders_.Add(collider); }
void PhysicsWorld::Unregister(const Collider& collider) { registered_colliders_.Remove(collider); }

// --- queries

std::optional<RaycastHit> PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, float max_distance,
                                                std::uint32_t layer_mask, bool hit_triggers) const {
  const float length = direction.Magnitude();
  if (!(length > 0.0f) || !std::isfinite(length) || !(max_distance >= 0.0f)) return std::nullopt;
  const Vector3 unit = direction / length;
  std::optional<RaycastHit> nearest;
  for (const auto& member : registered_colliders_.Members()) {
    const auto collider = member.Lock();
    if (!collider || !collider->IsActiveAndEnabled()) continue;
    if (collider->IsTrigger() && !hit_triggers) continue;
    if ((layer_mask & LayerTable::Bit(collider->GetEntity().Layer())) == 0) continue;
    const float reach = nearest ? nearest->distance : max_distance;
    const auto hit = collision::Raycast(collider->WorldShape(), origin, unit, reach);
    if (!hit || (nearest && hit->distance >= nearest->distance)) continue;  // ties: the first one stays
    nearest = RaycastHit{Ref<Collider>(collider), hit->point, hit->normal, hit->distance};
  }
  return nearest;
}

// --- the step

void PhysicsWorld::Simulate(float dt) {
  if (!(dt > 0.0f)) return;
  ++step_count_;
  GatherBodies();
  GatherColliders();
  Integrate(dt);
  FindPairs();
  Solve();
  WriteBack();
  UpdateTriggers();
  bodies_.clear();  // hold no component past the step
  colliders_.clear();
  body_snapshot_.clear();
  collider_snapshot_.clear();
}

void PhysicsWorld::GatherBodies() {
  bodies_.clear();
  registered_bodies_.Snapshot(body_snapshot_);
  for (auto& body : body_snapshot_) {
    if (!body->IsActiveAndEnabled()) continue;
    BodyState state;
    state.entity = &body->GetEntity();
    state.start = state.entity->GetTransform().Position();
    state.position = state.start;
    state.velocity = body->velocity_;
    state.inverse_mass = body->kinematic_ ? 0.0f : 1.0f / body->mass_;
    state.body = std::move(body);
    bodies_.push_back(std::move(state));
  }
}

void PhysicsWorld::GatherColliders() {
  body_of_entity_.clear();
  for (std::size_t i = 0; i < bodies_.size(); ++i) body_of_entity_.emplace(bodies_[i].entity, static_cast<int>(i));

  colliders_.clear();
  solids_.clear();
  triggers_.clear();
  registered_colliders_.Snapshot(collider_snapshot_);
  for (auto& collider : collider_snapshot_) {
    if (!collider->IsActiveAndEnabled()) continue;
    ColliderState state;
    for (const Entity* e = &collider->GetEntity(); e; e = e->ParentPointer()) {
      if (const auto it = body_of_entity_.find(e); it != body_of_entity_.end()) {
        state.body = it->second;
        break;
      }
    }
    state.shape = collider->WorldShape();
    if (state.body >= 0) state.offset = state.shape.center - bodies_[static_cast<std::size_t>(state.body)].position;
    const int index = static_cast<int>(colliders_.size());
    (collider->IsTrigger() ? triggers_ : solids_).push_back(index);
    state.collider = std::move(collider);
    colliders_.push_back(std::move(state));
  }
}

void PhysicsWorld::Integrate(float dt) {
  for (auto& state : bodies_) {
    RigidBody& body = *state.body;
    if (state.inverse_mass == 0.0f) {
      state.velocity = Vector3::Zero();
    } else {
      Vector3 acceleration = body.pending_acceleration_;
      if (body.uses_gravity_) acceleration += gravity_;
      state.velocity += acceleration * dt + body.pending_velocity_change_;
      if (body.drag_ > 0.0f) state.velocity *= 1.0f / (1.0f + body.drag_ * dt);
      state.position += state.velocity * dt;
    }
    body.pending_acceleration_ = Vector3::Zero();
    body.pending_velocity_change_ = Vector3::Zero();
  }
}

collision::WorldShape PhysicsWorld::ShapeNow(const ColliderState& state) const {
  if (state.body < 0) return state.shape;
  collision::WorldShape shape = state.shape;
  shape.center = bodies_[static_cast<std::size_t>(state.body)].position + state.offset;
  return shape;
}

void PhysicsWorld::FindPairs() {
  // Sweep along x over the solid colliders' bounds, taken after the bodies moved.
  constexpr float kMargin = 0.01f;  // catch pairs that the correction of others pushes together
  const Vector3 margin{kMargin, kMargin, kMargin};
  for (const int i : solids_) {
    auto& state = colliders_[static_cast<std::size_t>(i)];
    state.bounds = collision::BoundsOf(ShapeNow(state));
    state.bounds.min -= margin;
    state.bounds.max += margin;
  }
  sweep_ = solids_;
  std::sort(sweep_.begin(), sweep_.end(), [this](int a, int b) {
    const float ax = colliders_[static_cast<std::size_t>(a)].bounds.min.x;
    const float bx = colliders_[static_cast<std::size_t>(b)].bounds.min.x;
    return ax < bx || (ax == bx && a < b);
  });

  const auto movable = [this](int body) {
    return body >= 0 && bodies_[static_cast<std::size_t>(body)].inverse_mass > 0.0f;
  };
  pairs_.clear();
  for (std::size_t s = 0; s < sweep_.size(); ++s) {
    const auto& a = colliders_[static_cast<std::size_t>(sweep_[s])];
    for (std::size_t t = s + 1; t < sweep_.size(); ++t) {
      const auto& b = colliders_[static_cast<std::size_t>(sweep_[t])];
      if (b.bounds.min.x > a.bounds.max.x) break;
      if (a.body == b.body && a.body >= 0) continue;  // parts of one body
      if (!movable(a.body) && !movable(b.body)) continue;
      if (!a.bounds.Overlaps(b.bounds)) continue;
      pairs_.emplace_back(std::min(sweep_[s], sweep_[t]), std::max(sweep_[s], sweep_[t]));
    }
  }
  std::sort(pairs_.begin(), pairs_.end());  // solve in collider order, not in sweep order
}

void PhysicsWorld::Solve() {
  const auto body_at = [this](int index) -> BodyState* {
    return index >= 0 ? &bodies_[static_cast<std::size_t>(index)] : nullptr;
  };
  for (int round = 0; round < solver_rounds_; ++round) {
    for (const auto& [first, second] : pairs_) {
      const auto& a = colliders_[static_cast<std::size_t>(first)];
      const auto& b = colliders_[static_cast<std::size_t>(second)];
      const auto contact = collision::Collide(ShapeNow(a), ShapeNow(b));
      if (!contact) continue;
      BodyState* body_a = body_at(a.body);
      BodyState* body_b = body_at(b.body);
      const float wa = body_a ? body_a->inverse_mass : 0.0f;
      const float wb = body_b ? body_b->inverse_mass : 0.0f;
      const float w = wa + wb;
      if (w == 0.0f) continue;
      const Vector3 n = contact->normal;

      // Move apart, each by its share of the depth.
      if (body_a) body_a->position -= n * (contact->depth * wa / w);
      if (body_b) body_b->position += n * (contact->depth * wb / w);

      // Stop the approach (no bounce) and let friction take off some of the sliding.
      const Vector3 va = body_a ? body_a->velocity : Vector3::Zero();
      const Vector3 vb = body_b ? body_b->velocity : Vector3::Zero();
      const Vector3 relative = vb - va;
      const float approach = Vector3::Dot(relative, n);
      if (approach >= 0.0f) continue;
      const float j = -approach / w;
      Vector3 change = n * j;
      const Vector3 sliding = relative - n * approach;
      const float slide_speed = sliding.Magnitude();
      if (slide_speed > 1e-6f) change -= sliding * (std::fmin(slide_speed / w, friction_ * j) / slide_speed);
      if (body_a) body_a->velocity -= change * wa;
      if (body_b) body_b->velocity += change * wb;
    }
  }
}

void PhysicsWorld::WriteBack() {
  for (auto& state : bodies_) {
    if (state.inverse_mass == 0.0f) continue;
    state.body->velocity_ = state.velocity;
    if (!(state.position == state.start)) state.entity->GetTransform().SetPosition(state.position);
  }
}

void PhysicsWorld::UpdateTriggers() {
  struct Change {
    std::shared_ptr<Collider> trigger;
    std::shared_ptr<Collider> other;
    bool entered;
  };
  std::vector<Change> changes;
  for (const int t : triggers_) {
    const auto& trigger = colliders_[static_cast<std::size_t>(t)];
    const auto shape = ShapeNow(trigger);
    const auto bounds = collision::BoundsOf(shape);
    std::vector<Ref<Collider>> now;
    for (const int s : solids_) {
      const auto& other = colliders_[static_cast<std::size_t>(s)];
      if (trigger.body >= 0 && other.body == trigger.body) continue;
      const auto other_shape = ShapeNow(other);
      if (!bounds.Overlaps(collision::BoundsOf(other_shape))) continue;
      if (collision::Collide(shape, other_shape)) now.emplace_back(other.collider);
    }
    auto& before = trigger.collider->overlaps_;
    for (const auto& r : before)
      if (std::find(now.begin(), now.end(), r) == now.end())
        if (auto other = r.Lock()) changes.push_back({trigger.collider, std::move(other), false});
    for (const auto& r : now)
      if (std::find(before.begin(), before.end(), r) == before.end())
        changes.push_back({trigger.collider, r.Lock(), true});
    before = std::move(now);
  }
  // Raised after every trigger is up to date, so handlers see the step's final state.
  for (const auto& change : changes) {
    auto& event = change.entered ? change.trigger->trigger_entered_ : change.trigger->trigger_exited_;
    World::GuardHook(*change.trigger, change.entered ? "TriggerEntered" : "TriggerExited",
                     [&] { event.Raise(*change.other); });
  }
}

}  // namespace engine
