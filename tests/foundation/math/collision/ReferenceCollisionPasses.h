/*
 * Walks pairs of colliders, within one list or between two, and tests the primitives of each
 * allowed pair, telling the handlers about both sides of a hit. The four ExecuteCollider2D
 * functions only choose a pose and a walk; both walks ask the filters first and then test the
 * primitives. The iterated passes repeat the whole walk once per step with a swept pose. Filters
 * and handlers are outside code that may change what is being walked, so primitive versions are
 * compared after the handlers, and the two-list walk compares its list versions too.
 */
#pragma once
// The collision passes as they were before the passes read their shapes from flat copies: every pair
// reads every shape through the getters, the filters are snapshotted and handed copies of the pair
// for each pair. Kept as the reference the passes are compared with, hit for hit.

#include <cstdint>

#include "engine/Errors.h"
#include "foundation/math/collision/CollisionShapeTests.h"
#include "foundation/math/collision/CollisionSystem.h"

namespace vemlo::reference {

using ColliderPtr = CollisionSystem::ColliderPtr;

[[noreturn]] inline void ThrowChangedDuringPass() {
  throw engine::InvalidOperationError("A collider or primitive list changed while a collision pass was walking it.");
}

inline engine::Vector2 Flat(const engine::Vector3& v) { return {v.x, v.y}; }

// Each primitive of collider0 reports at most its first hit in collider1, so 3 primitives against
// 2 lead to at most 3 reported hits, and swapping the colliders can change that number.
template <class Pose>
bool TestColliders(const Pose& pose, const ColliderPtr& collider0, const ColliderPtr& collider1, const CollisionSystem::HandlerList* handlers) {
  const CollisionCollider2D* c0 = collider0.get();
  const CollisionCollider2D* c1 = collider1.get();
  const auto version0 = c0->PrimitivesVersion();
  const auto version1 = c1->PrimitivesVersion();
  // Copied at the first hit that has handlers to tell. The parameters may refer into a collider
  // list that a handler changes, while these copies stay as they are.
  ColliderPtr hold0;
  ColliderPtr hold1;
  bool result = false;
  const auto& prims0 = c0->GetPrimitives();
  const auto& prims1 = c1->GetPrimitives();
  MathExt::IntersectInfo info0;
  MathExt::IntersectInfo info1;
  for (std::size_t i = 0; i < prims0.size(); ++i) {
    const CollisionPrimitive2D& prim0 = *prims0[i];
    for (std::size_t j = 0; j < prims1.size(); ++j) {
      if (!collision::TestPrimitives(pose, prim0, *prims1[j], info0, info1)) continue;
      result = true;
      if (handlers && !handlers->Empty()) {
        if (!hold0) {
          hold0 = collider0;
          hold1 = collider1;
        }
        const HitInfo2D hit0(hold0, prims0[i], Flat(info0.m_Position), Flat(info0.m_Normal), info0.m_Distance);
        const HitInfo2D hit1(hold1, prims1[j], Flat(info1.m_Position), Flat(info1.m_Normal), info1.m_Distance);
        // Taken anew for each hit, and looped over instead of the live list, so a handler may add
        // or remove handlers while it runs.
        const auto snapshot = handlers->TakeSnapshot();
        for (const auto& handler : *snapshot) handler(hit0, hit1);
        // The loops go on indexing both primitive lists, so a change has to stop the pass before
        // the next access.
        if (c0->PrimitivesVersion() != version0 || c1->PrimitivesVersion() != version1) ThrowChangedDuringPass();
      }
      break;
    }
  }
  return result;
}

// No filter list, or an empty one, allows the pair. Otherwise the call stands left of &&, so a
// refusal does not spare the later filters: answers of false, then true, call both and give false.
inline bool Allowed(const CollisionSystem::FilterList* filters, const ColliderPtr& collider0, const ColliderPtr& collider1) {
  if (!filters || filters->Empty()) return true;
  const ColliderPtr a = collider0;
  const ColliderPtr b = collider1;
  const auto snapshot = filters->TakeSnapshot();
  bool allowed = true;
  for (const auto& filter : *snapshot) allowed = filter(a, b) && allowed;
  return allowed;
}

// Visits each unordered pair once: 4 colliders give 0-1, 0-2, 0-3, 1-2, 1-3 and 2-3. Count() is
// read again at each loop test.
template <class Pose>
void WalkPairsOfOneList(const Pose& pose, const CollisionSystem::ColliderList& colliders, const CollisionSystem::FilterList* filters,
                        const CollisionSystem::HandlerList* handlers) {
  for (std::size_t j = 0; j < colliders.Count(); ++j) {
    for (std::size_t k = j + 1; k < colliders.Count(); ++k) {
      if (!filters || filters->Empty()) {
        TestColliders(pose, colliders[j], colliders[k], handlers);
        continue;
      }
      // Copies, so the pair that is tested is the pair the filters judged, even if a filter
      // changes the list in between.
      const ColliderPtr a = colliders[j];
      const ColliderPtr b = colliders[k];
      if (Allowed(filters, a, b)) TestColliders(pose, a, b, handlers);
    }
  }
}

template <class Pose>
void WalkTwoLists(const Pose& pose, const CollisionSystem::ColliderList& colliders0, const CollisionSystem::ColliderList& colliders1,
                  const CollisionSystem::FilterList* filters, const CollisionSystem::HandlerList* handlers) {
  const auto version0 = colliders0.Version();
  const auto version1 = colliders1.Version();
  const auto checkUnchanged = [&] {
    if (colliders0.Version() != version0 || colliders1.Version() != version1) ThrowChangedDuringPass();
  };
  // The counts can be read once because a changed list version ends the walk.
  const std::size_t count0 = colliders0.Count();
  const std::size_t count1 = colliders1.Count();
  for (std::size_t i = 0; i < count0; ++i) {
    for (std::size_t j = 0; j < count1; ++j) {
      const ColliderPtr& c0 = colliders0[i];
      const ColliderPtr& c1 = colliders1[j];
      const bool allowed = Allowed(filters, c0, c1);
      // Checked before the verdict is used, because c0 and c1 refer into the lists, and a filter
      // that refuses the pair may still have changed them.
      checkUnchanged();
      if (!allowed) continue;
      TestColliders(pose, c0, c1, handlers);
      checkUnchanged();
    }
  }
}

// With 4 iterations, steps 1 to 4 give 0.25, 0.5, 0.75 and 1, so the end of the sweep is tested
// and rate 0 is not. Without the casts the integer division would give 0 for each step but the
// last.
inline float SweepRate(int step, int numIterate) { return static_cast<float>(step) / static_cast<float>(numIterate); }

// The four passes of CollisionSystem, under the same names.
inline void ExecuteCollider2D(const CollisionSystem::ColliderList& colliders0, const CollisionSystem::ColliderList& colliders1,
                              const CollisionSystem::FilterList* filters, const CollisionSystem::HandlerList* handlers) {
  WalkTwoLists(collision::CurrentPose{}, colliders0, colliders1, filters, handlers);
}
inline void ExecuteCollider2D(const CollisionSystem::ColliderList& colliders, const CollisionSystem::FilterList* filters,
                              const CollisionSystem::HandlerList* handlers) {
  WalkPairsOfOneList(collision::CurrentPose{}, colliders, filters, handlers);
}
// A numIterate of 0 or less tests nothing. A pair that touches at several steps is reported at
// each of them.
inline void ExecuteCollider2DWithIteration(const CollisionSystem::ColliderList& colliders, int numIterate,
                                           const CollisionSystem::FilterList* filters, const CollisionSystem::HandlerList* handlers) {
  for (int step = 1; step <= numIterate; ++step)
    WalkPairsOfOneList(collision::SweptPose{SweepRate(step, numIterate)}, colliders, filters, handlers);
}
inline void ExecuteCollider2DWithIteration(const CollisionSystem::ColliderList& colliders0, const CollisionSystem::ColliderList& colliders1,
                                           int numIterate, const CollisionSystem::FilterList* filters,
                                           const CollisionSystem::HandlerList* handlers) {
  for (int step = 1; step <= numIterate; ++step)
    WalkTwoLists(collision::SweptPose{SweepRate(step, numIterate)}, colliders0, colliders1, filters, handlers);
}

}  // namespace vemlo::reference
