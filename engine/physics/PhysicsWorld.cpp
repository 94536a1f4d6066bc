#include "engine/physics/PhysicsWorld.h"

// Sections of this file:
//   --- set-up                  the pass in the frame loop, solver settings, registration
//   --- queries                 raycasts against the colliders as they stand now
//   --- the step                one fixed step, its stages in order:
//   --- gathering               the step's bodies and colliders, with their poses
//   --- velocities and contacts gravity and forces, the pairs that may touch, their contacts, the solver
//   --- positions               moving the bodies, pushing overlaps apart, writing the poses back
//   --- waking and triggers     waking what a moving body touches, entering and leaving triggers

#include <algorithm>
#include <cmath>

#include "engine/Errors.h"

namespace engine {

namespace {

constexpr float kContactGap = 0.01f;  // pairs closer than this (beyond this step's motion) are measured
constexpr float kSlop = 1e-4f;        // overlap left alone, so resting contacts do not jitter

}  // namespace

// --- set-up

PhysicsWorld::PhysicsWorld(World& world) : world_(world) {
  pass_ = world_.AddPass(FramePhase::PhysicsSimulation, [this] { Simulate(world_.GetTime().FixedStep()); });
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

void PhysicsWorld::Register(RigidBody& body) {
  registered_bodies_.Add(body);
  ++bodies_version_;
}
void PhysicsWorld::Unregister(const RigidBody& body) {
  registered_bodies_.Remove(body);
  ++bodies_version_;
  wake_all_ = true;
}
void PhysicsWorld::Register(Collider& collider) { registered_colliders_.Add(collider); }
void PhysicsWorld::Unregister(const Collider& collider) {
  registered_colliders_.Remove(collider);
  wake_all_ = true;
}

// --- queries

std::optional<RayHit> PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, float max_distance,
                                                std::uint32_t layer_mask, bool hit_triggers) const {
  const float length = direction.Length();
  if (!(length > 0.0f) || !std::isfinite(length) || !(max_distance >= 0.0f)) return std::nullopt;
  const Vector3 unit = direction / length;
  std::optional<RayHit> nearest;
  for (const auto& member : registered_colliders_.Members()) {
    const auto collider = member.Lock();
    if (!collider) continue;
    if (collider->IsSensor() && !hit_triggers) continue;
    const Entity& entity = *collider->registered_entity_;
    if ((layer_mask & LayerTable::Bit(entity.Layer())) == 0) continue;
    const float reach = nearest ? nearest->distance : max_distance;
    const auto hit = collision::Raycast(CurrentShape(*collider, entity), origin, unit, reach);
    if (!hit || (nearest && hit->distance >= nearest->distance)) continue;  // ties: the first one stays
    nearest = RayHit{Ref<Collider>(collider), hit->point, hit->normal, hit->distance};
  }
  return nearest;
}

const collision::WorldShape& PhysicsWorld::CurrentShape(const Collider& collider, const Entity& entity) const {
  // The body the collider was last found on still holds while no body joined or left; its pose
  // cache then tells where it stands without composing its chain again.
  const Entity* ancestor = nullptr;
  collision::Pose ancestor_pose;
  if (collider.cached_bodies_version_ == bodies_version_ && collider.cached_body_ && entity.IsDescendantOf(*collider.cached_body_entity_)) {
    ancestor = collider.cached_body_entity_;
    ancestor_pose = collider.cached_body_->pose_cache_.Get(*ancestor, nullptr, collision::Pose{});
  }
  const auto& pose = collider.pose_cache_.Get(entity, ancestor, ancestor_pose);
  if (collider.pose_cache_.Changed()) collider.cached_shape_ = collider.ShapeAt(pose);
  return collider.cached_shape_;
}

// --- the step

void PhysicsWorld::Simulate(float dt) {
  if (!(dt > 0.0f)) return;
  ++step_count_;
  GatherBodies();
  GatherColliders();
  IntegrateVelocities(dt);
  FindPairs(dt);
  MeasureContacts(dt);
  SolveVelocities(dt);
  IntegratePositions(dt);
  SeparateOverlaps();
  WriteBack(dt);
  WakeNeighboursOfMovingBodies();
  UpdateTriggers();
  for (auto& state : bodies_) state.body->step_index_ = -1;
  bodies_.clear();  // hold no component past the step
  colliders_.clear();
  contacts_.clear();
  body_snapshot_.clear();
  collider_snapshot_.clear();
}

// --- gathering

void PhysicsWorld::GatherBodies() {
  bodies_.clear();
  registered_bodies_.Snapshot(body_snapshot_);
  for (auto& body : body_snapshot_) {
    BodyState state;
    state.entity = body->registered_entity_;
    state.pose = body->pose_cache_.Get(*state.entity, nullptr, collision::Pose{});
    state.start = state.pose.position;
    state.position = state.start;
    state.velocity = body->velocity_;
    state.inverse_mass = 1.0f / body->mass_;
    state.dynamic = !body->kinematic_;
    // The cache was refreshed after the last step wrote the pose back, so a change now is someone
    // else's (moved, turned or scaled by code): the body must look around again.
    state.previous = body->last_seen_;
    const bool moved = body->pose_cache_.Changed() || !collision::Same(state.start, state.previous);
    if (wake_all_ || moved) body->Awaken();
    state.awake = state.dynamic ? !body->sleeping_ : moved;
    body->step_index_ = static_cast<int>(bodies_.size());
    state.body = body.get();
    bodies_.push_back(std::move(state));
  }
  wake_all_ = false;
}

int PhysicsWorld::BodyIndexOf(Collider& collider, const Entity& entity) {
  // The body found last time still holds while no body joined or left and it is still above.
  if (collider.cached_bodies_version_ == bodies_version_) {
    if (!collider.cached_body_) return -1;
    for (const Entity* e = &entity; e; e = e->ParentPointer())
      if (e == collider.cached_body_entity_) return collider.cached_body_->step_index_;
  }
  if (body_of_entity_.empty())
    for (std::size_t i = 0; i < bodies_.size(); ++i) body_of_entity_.emplace(bodies_[i].entity, static_cast<int>(i));
  int index = -1;
  for (const Entity* e = &entity; e && index < 0; e = e->ParentPointer())
    if (const auto it = body_of_entity_.find(e); it != body_of_entity_.end()) index = it->second;
  collider.cached_bodies_version_ = bodies_version_;
  collider.cached_body_ = index >= 0 ? bodies_[static_cast<std::size_t>(index)].body : nullptr;
  collider.cached_body_entity_ = index >= 0 ? bodies_[static_cast<std::size_t>(index)].entity : nullptr;
  return index;
}

void PhysicsWorld::GatherColliders() {
  body_of_entity_.clear();  // filled only when some collider has to look its body up
  colliders_.clear();
  solids_.clear();
  triggers_.clear();
  registered_colliders_.Snapshot(collider_snapshot_);
  for (auto& collider : collider_snapshot_) {
    ColliderState state;
    const Entity& entity = *collider->registered_entity_;
    state.body = BodyIndexOf(*collider, entity);
    const BodyState* body = BodyAt(state.body);
    const auto& pose = collider->pose_cache_.Get(entity, body ? body->entity : nullptr, body ? body->pose : collision::Pose{});
    if (collider->pose_cache_.Changed()) {
      collider->cached_shape_ = collider->ShapeAt(pose);
      // A sleeping body whose shape changed (a collider grown, turned or moved on it) looks again.
      if (body && body->dynamic && !body->awake && collider->pose_cache_.ChainChanged()) {
        bodies_[static_cast<std::size_t>(state.body)].awake = true;
        body->body->Awaken();
      }
    }
    state.shape = collider->cached_shape_;
    if (body) {
      state.offset = state.shape.center - body->position;
      state.dynamic = body->dynamic;
      state.awake = body->awake;
    }
    const int index = static_cast<int>(colliders_.size());
    (collider->IsSensor() ? triggers_ : solids_).push_back(index);
    state.collider = collider.get();
    colliders_.push_back(std::move(state));
  }
}

// --- velocities and contacts

void PhysicsWorld::IntegrateVelocities(float dt) {
  for (auto& state : bodies_) {
    RigidBody& body = *state.body;
    if (!state.dynamic) {
      state.velocity = Vector3::Zero();
    } else if (state.awake) {
      const Vector3 acceleration = body.pending_acceleration_ + gravity_;
      state.velocity += acceleration * dt + body.pending_velocity_change_;
      if (body.drag_ > 0.0f) state.velocity *= 1.0f / (1.0f + body.drag_ * dt);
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

void PhysicsWorld::FindPairs(float dt) {
  // Bounds grown by how far each collider may move in this step. Colliders at rest (static, or on
  // sleeping or unmoved kinematic bodies) meet only colliders that move: each moving one is swept
  // against the moving ones after it and looked up among the resting ones, sorted along x.
  moving_.clear();
  resting_.clear();
  float widest_resting = 0.0f;
  for (const int i : solids_) {
    const auto& state = colliders_[static_cast<std::size_t>(i)];
    AxisAlignedBox bounds = collision::BoundsOf(ShapeNow(state));
    Vector3 reach{kContactGap, kContactGap, kContactGap};
    if (const auto* body = BodyAt(state.body)) {
      const Vector3 v = body->velocity;
      reach += Vector3{std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)} * dt;
      // Moved by code: also where it stood, so that what rested on it there hears of it.
      const Vector3 jump = body->previous - body->start;
      bounds.min = Vector3::Min(bounds.min, bounds.min + jump);
      bounds.max = Vector3::Max(bounds.max, bounds.max + jump);
    }
    bounds.min -= reach;
    bounds.max += reach;
    const SweepEntry entry{bounds, i, state.body, state.dynamic};
    if (state.awake) {
      moving_.push_back(entry);
    } else {
      resting_.push_back(entry);
      widest_resting = std::fmax(widest_resting, bounds.max.x - bounds.min.x);
    }
  }
  const auto by_min_x = [](const SweepEntry& a, const SweepEntry& b) {
    return a.bounds.min.x < b.bounds.min.x || (a.bounds.min.x == b.bounds.min.x && a.collider < b.collider);
  };
  std::sort(moving_.begin(), moving_.end(), by_min_x);
  std::sort(resting_.begin(), resting_.end(), by_min_x);

  pairs_.clear();
  const auto consider = [this](const SweepEntry& a, const SweepEntry& b) {
    if (!a.dynamic && !b.dynamic) return;          // nothing here can move
    if (a.body == b.body && a.body >= 0) return;  // parts of one body
    if (!a.bounds.Overlaps(b.bounds)) return;
    pairs_.emplace_back(std::min(a.collider, b.collider), std::max(a.collider, b.collider));
  };
  for (std::size_t s = 0; s < moving_.size(); ++s) {
    const auto& a = moving_[s];
    for (std::size_t t = s + 1; t < moving_.size() && moving_[t].bounds.min.x <= a.bounds.max.x; ++t) consider(a, moving_[t]);
    // Resting bounds that can reach a start no further left than the widest of them.
    const float from = a.bounds.min.x - widest_resting;
    auto it = std::lower_bound(resting_.begin(), resting_.end(), from,
                               [](const SweepEntry& e, float x) { return e.bounds.min.x < x; });
    for (; it != resting_.end() && it->bounds.min.x <= a.bounds.max.x; ++it) consider(a, *it);
  }
  std::sort(pairs_.begin(), pairs_.end());  // solve in collider order, not in search order
}

void PhysicsWorld::MeasureContacts(float dt) {
  // Each contact is measured once per step (the costly part). Bodies do not turn, so the rounds
  // below can follow its depth exactly from the bodies' movement along its normal.
  contacts_.clear();
  for (const auto& [first, second] : pairs_) {
    const auto& a = colliders_[static_cast<std::size_t>(first)];
    const auto& b = colliders_[static_cast<std::size_t>(second)];
    const BodyState* body_a = BodyAt(a.body);
    const BodyState* body_b = BodyAt(b.body);
    if (!(body_a && body_a->Weight() > 0.0f) && !(body_b && body_b->Weight() > 0.0f)) continue;  // nothing gives way
    const float closing = ((body_a ? body_a->velocity : Vector3::Zero()) - (body_b ? body_b->velocity : Vector3::Zero()))
                              .Length() * dt;
    const auto contact = collision::Measure(ShapeNow(a), ShapeNow(b), kContactGap + closing);
    if (contact) contacts_.push_back({a.body, b.body, *contact, 0.0f, Vector3::Zero()});
  }
}

void PhysicsWorld::SolveVelocities(float dt) {
  // Sequential impulses: each round nudges every contact's velocities toward closing no further
  // than its gap allows in this step (so no bounce and no tunnelling), with Coulomb friction bound
  // by the push the contact has taken so far.
  for (int round = 0; round < solver_rounds_; ++round) {
    for (auto& entry : contacts_) {
      const auto [body_a, body_b, wa, wb, w] = BodiesOf(entry);
      if (w == 0.0f) continue;
      const Vector3 n = entry.contact.normal;
      const auto relative = [&] {
        return (body_b ? body_b->velocity : Vector3::Zero()) - (body_a ? body_a->velocity : Vector3::Zero());
      };
      const auto apply = [&](const Vector3& impulse) {
        if (body_a) body_a->velocity -= impulse * wa;
        if (body_b) body_b->velocity += impulse * wb;
      };

      const float allowed_approach = std::fmax(-entry.contact.depth, 0.0f) / dt;
      const float push = -(Vector3::Dot(relative(), n) + allowed_approach) / w;
      const float total = std::fmax(entry.normal_impulse + push, 0.0f);
      apply(n * (total - entry.normal_impulse));
      entry.normal_impulse = total;

      const Vector3 v = relative();
      const Vector3 sliding = v - n * Vector3::Dot(v, n);
      Vector3 friction = entry.friction_impulse - sliding / w;
      const float limit = friction_ * entry.normal_impulse;
      const float size = friction.Length();
      if (size > limit) friction = size > 0.0f ? friction * (limit / size) : Vector3::Zero();
      apply(friction - entry.friction_impulse);
      entry.friction_impulse = friction;
    }
  }
}

// --- positions

void PhysicsWorld::IntegratePositions(float dt) {
  for (auto& state : bodies_)
    if (state.Weight() > 0.0f) state.position += state.velocity * dt;
}

void PhysicsWorld::SeparateOverlaps() {
  // What still overlaps after the move (bodies that started inside each other, pushes the velocity
  // rounds could not fully settle) is pushed apart, each body by its share, without a velocity change.
  for (int round = 0; round < solver_rounds_; ++round) {
    bool any = false;
    for (const auto& entry : contacts_) {
      const auto [body_a, body_b, wa, wb, w] = BodiesOf(entry);
      if (w == 0.0f) continue;
      const Vector3 n = entry.contact.normal;
      const Vector3 moved_a = body_a ? body_a->position - body_a->start : Vector3::Zero();
      const Vector3 moved_b = body_b ? body_b->position - body_b->start : Vector3::Zero();
      const float depth = entry.contact.depth - Vector3::Dot(moved_b - moved_a, n) - kSlop;
      if (depth <= 0.0f) continue;
      if (body_a) body_a->position -= n * (depth * wa / w);
      if (body_b) body_b->position += n * (depth * wb / w);
      any = true;
    }
    if (!any) break;
  }
}

void PhysicsWorld::WriteBack(float dt) {
  const float still_distance = kSleepSpeed * dt;
  for (auto& state : bodies_) {
    RigidBody& body = *state.body;
    if (!state.dynamic) {
      body.last_seen_ = state.start;
      continue;
    }
    if (!state.awake) continue;
    if (!collision::Same(state.position, state.start)) state.entity->GetTransform().SetPosition(state.position);
    body.last_seen_ = body.pose_cache_.Get(*state.entity, nullptr, collision::Pose{}).position;
    const bool still = state.velocity.LengthSquared() < kSleepSpeed * kSleepSpeed &&
                       (state.position - state.start).LengthSquared() < still_distance * still_distance;
    body.still_steps_ = still ? body.still_steps_ + 1 : 0;
    if (body.still_steps_ >= kStepsToSleep) {
      body.sleeping_ = true;
      state.velocity = Vector3::Zero();
    }
    body.velocity_ = state.velocity;
  }
}

// --- waking and triggers

void PhysicsWorld::WakeNeighboursOfMovingBodies() {
  // A body that moved may have left others without support: wake the sleepers next to it, so the
  // next step looks at them again.
  const auto moving = [this](int index) {
    const auto* body = BodyAt(index);
    return body && body->awake &&
           (!body->dynamic || body->body->still_steps_ == 0 || !collision::Same(body->start, body->previous));
  };
  for (const auto& [first, second] : pairs_) {
    const int a = colliders_[static_cast<std::size_t>(first)].body;
    const int b = colliders_[static_cast<std::size_t>(second)].body;
    if (moving(a) && b >= 0) bodies_[static_cast<std::size_t>(b)].body->Awaken();
    if (moving(b) && a >= 0) bodies_[static_cast<std::size_t>(a)].body->Awaken();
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
      if (collision::Collide(shape, other_shape)) now.push_back(RefTo(other.collider));
    }
    auto& before = trigger.collider->overlaps_;
    const auto self = RefTo(trigger.collider).Lock();
    for (const auto& r : before)
      if (std::find(now.begin(), now.end(), r) == now.end())
        if (auto other = r.Lock()) changes.push_back({self, std::move(other), false});
    for (const auto& r : now)
      if (std::find(before.begin(), before.end(), r) == before.end())
        changes.push_back({self, r.Lock(), true});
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
