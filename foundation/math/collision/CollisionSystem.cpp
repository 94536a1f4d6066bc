/*
 * Tests colliders pair by pair, at their current poses or in sub-steps swept from the previous
 * ones, and reports hits to handlers. A pass leases copies of its colliders' shapes, walks the
 * index pairs, asks the filters if there are any, turns away pairs whose bounds lie apart and runs
 * the shape tests on the rest. Filters and handlers are caller code that may change lists and
 * shapes in mid-pass, so list versions and the shape epoch are compared after they run; the walk
 * then refills its copy, reads through the getters or throws. TaskUpdate runs the push pass before
 * the hit pass.
 */
#include "foundation/math/collision/CollisionSystem.h"

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/math/Scalar.h"
#include "foundation/math/collision/CollisionShapeTests.h"
#include "foundation/math/collision/SweptShapeCopy.h"

namespace vemlo {

using engine::Vector2;
using MathExt::IntersectInfo;
using Prim = CollisionPrimitive2D;
using ColliderPtr = CollisionSystem::ColliderPtr;

namespace {

using collision::PassPose;
using collision::SweptShapeCopy;

constexpr PassPose kCurrentPose{};
PassPose SweptAt(float rate) { return {true, rate}; }

[[noreturn]] void ThrowChangedDuringPass() {
  throw engine::InvalidOperationError("A collider or primitive list changed while a collision pass was walking it.");
}

// The intersection records hold 3D vectors; a 2D hit keeps x and y and drops z.
Vector2 Flat(const engine::Vector3& v) { return {v.x, v.y}; }

// Both hits are built before the first handler runs, so a handler that moves a collider does not
// alter what the next one is told. Callers make sure first that the handler list is not empty,
// since the snapshot is dereferenced at once.
void Report(const ColliderPtr& hold0, const ColliderPtr& hold1, const CollisionCollider2D::PrimitivePtr& prim0,
            const CollisionCollider2D::PrimitivePtr& prim1, const IntersectInfo& info0, const IntersectInfo& info1,
            const CollisionSystem::HandlerList& handlers) {
  const HitInfo2D hit0(hold0, prim0, Flat(info0.m_Position), Flat(info0.m_Normal), info0.m_Distance);
  const HitInfo2D hit1(hold1, prim1, Flat(info1.m_Position), Flat(info1.m_Normal), info1.m_Distance);
  const auto snapshot = handlers.TakeSnapshot();
  for (const auto& handler : *snapshot) handler(hit0, hit1);
}

// Each primitive of collider0 from `firstPrimitive` on reports at most one hit: against the first
// primitive of collider1 it overlaps, every shape read through the getters. The arguments may name
// slots of a registry that a callback changes, so they are read only before the first callback;
// from then on the pair is held (in hold0 and hold1). version0 and version1 are the primitive lists'
// versions when the pair began.
template <class Pose>
bool TestCollidersFrom(const Pose& pose, const ColliderPtr& collider0, const ColliderPtr& collider1, const CollisionSystem::HandlerList* handlers,
                       std::size_t firstPrimitive, ColliderPtr& hold0, ColliderPtr& hold1, std::uint64_t version0, std::uint64_t version1) {
  // These pointers stay valid through the callbacks, because hold0 and hold1 own the same two
  // colliders by the time one runs.
  const CollisionCollider2D* c0 = collider0.get();
  const CollisionCollider2D* c1 = collider1.get();
  bool result = false;
  const auto& prims0 = c0->GetPrimitives();
  const auto& prims1 = c1->GetPrimitives();
  IntersectInfo info0;
  IntersectInfo info1;
  for (std::size_t i = firstPrimitive; i < prims0.size(); ++i) {
    const Prim& prim0 = *prims0[i];
    for (std::size_t j = 0; j < prims1.size(); ++j) {
      if (!collision::TestPrimitives(pose, prim0, *prims1[j], info0, info1)) continue;
      result = true;
      if (handlers && !handlers->Empty()) {
        // An empty hold0 means that no callback has run for this pair yet, so the arguments can
        // still be read. When TestCopiedPair hands over a pair it passes its own filled holds, and
        // this step is skipped.
        if (!hold0) {
          hold0 = collider0;
          hold1 = collider1;
        }
        Report(hold0, hold1, prims0[i], prims1[j], info0, info1, *handlers);
        // Compared before the loops touch prims0 or prims1 again: an edit of those vectors would
        // leave i, j and the reference prim0 pointing at the wrong element or at none.
        if (c0->PrimitivesVersion() != version0 || c1->PrimitivesVersion() != version1) ThrowChangedDuringPass();
      }
      // Ends the search for primitive i only. If A and B of collider0 both overlap C and D of
      // collider1, the reports are A with C and B with C.
      break;
    }
  }
  return result;
}

// Tests a whole pair from primitive 0 with nothing held yet. The versions are read here, ahead of
// any callback, so a later change of either primitive list shows.
template <class Pose>
bool TestColliders(const Pose& pose, const ColliderPtr& collider0, const ColliderPtr& collider1, const CollisionSystem::HandlerList* handlers) {
  ColliderPtr hold0;
  ColliderPtr hold1;
  return TestCollidersFrom(pose, collider0, collider1, handlers, 0, hold0, hold1, collider0->PrimitivesVersion(),
                           collider1->PrimitivesVersion());
}

// The pair (index0 of copy0, index1 of copy1) from the copies, as TestColliders would test it. A
// handler that moves a shape sends the rest of the pair to the getters.
void TestCopiedPair(const PassPose& pose, const SweptShapeCopy& copy0, std::size_t index0, const SweptShapeCopy& copy1, std::size_t index1,
                    const CollisionSystem::HandlerList* handlers) {
  const ColliderPtr& collider0 = copy0.Holder(index0);
  const ColliderPtr& collider1 = copy1.Holder(index1);
  // One side that must be read by getters sends the whole pair there, since the loops below need
  // flat shapes on both sides.
  if (copy0.ReadsByGetters(index0) || copy1.ReadsByGetters(index1)) {
    TestColliders(pose, collider0, collider1, handlers);
    return;
  }
  // Handlers leave these arrays alone: only the walk that leased a copy refills it, and a pass
  // started by a handler leases another.
  const collision::FlatShape* shapes0 = copy0.Shapes(index0);
  const collision::FlatShape* shapes1 = copy1.Shapes(index1);
  const std::size_t count0 = copy0.ShapeCount(index0);
  const std::size_t count1 = copy1.ShapeCount(index1);
  const auto version0 = collider0->PrimitivesVersion();
  const auto version1 = collider1->PrimitivesVersion();
  // Read before the first handler, so that a pose update made by one shows as a difference. The
  // epoch is shared by all primitives, so moving a shape outside this pair counts too; that costs
  // the copies' speed but not the result.
  const auto epoch = Prim::ShapeEpoch();
  ColliderPtr hold0;
  ColliderPtr hold1;
  IntersectInfo info0;
  IntersectInfo info1;
  for (std::size_t i = 0; i < count0; ++i) {
    const collision::FlatShape& shape0 = shapes0[i];
    for (std::size_t j = 0; j < count1; ++j) {
      if (!collision::TestShapes(collision::PairKindOf(shape0.shape, shapes1[j].shape), shape0, shapes1[j], info0, info1)) continue;
      if (handlers && !handlers->Empty()) {
        if (!hold0) {
          hold0 = collider0;
          hold1 = collider1;
        }
        // Index i of the copy is also index i of the live primitive list, because the version
        // check after each report lets no changed list through.
        Report(hold0, hold1, hold0->GetPrimitives()[i], hold1->GetPrimitives()[j], info0, info1, *handlers);
        if (hold0->PrimitivesVersion() != version0 || hold1->PrimitivesVersion() != version1) ThrowChangedDuringPass();
        // The copies no longer hold, so the rest is read through the getters. Primitive i has had
        // its one hit, so testing resumes at i + 1: after a hit of the first of three primitives,
        // the second and third are tested at their new poses.
        if (Prim::ShapeEpoch() != epoch) {
          TestCollidersFrom(pose, hold0, hold1, handlers, i + 1, hold0, hold1, version0, version1);
          return;
        }
      }
      break;
    }
  }
}

// The filters of a pass: the list's snapshot, taken again only when the list changed.
class PassFilters {
 public:
  // A null list stands for no filters: Active() is then false and Allow() agrees to every pair.
  explicit PassFilters(const CollisionSystem::FilterList* filters) : m_Filters(filters) {
    if (m_Filters) m_Snapshot = m_Filters->TakeSnapshot();
  }
  // Asks the live list and not the snapshot, so a filter that a handler adds or removes counts
  // from the next pair on.
  [[nodiscard]] bool Active() const noexcept { return m_Filters && !m_Filters->Empty(); }
  // Every filter is asked, in order; the pair goes on when all agree.
  bool Allow(const ColliderPtr& collider0, const ColliderPtr& collider1) {
    if (!Active()) return true;
    if (!m_Filters->IsCurrent(m_Snapshot)) m_Snapshot = m_Filters->TakeSnapshot();
    // The snapshot is held by this pass: a filter that changes the list cannot free it under the walk.
    const auto& filters = *m_Snapshot;
    bool allowed = true;
    // The filter call stands left of the && on purpose: with `allowed` first, the filters after a
    // refusal would not be called.
    for (const auto& filter : filters) allowed = filter(collider0, collider1) && allowed;
    return allowed;
  }

 private:
  const CollisionSystem::FilterList* m_Filters;
  CollisionSystem::FilterList::Snapshot m_Snapshot;
};

// A pass's copies of its lists, from a per-thread stock: a filter or a handler may run a pass of
// its own, which takes the next ones. The copies let go of their colliders when the pass ends.
class CopyLease {
 public:
  CopyLease() {
    auto& stock = Stock();
    // Grows only when every copy is in use. The vector holds pointers, so leased copies stay where
    // they are when it grows. A two-list pass takes two, a one-list pass run from its handler
    // takes a third, and later passes use the same three again.
    if (stock.inUse == stock.copies.size()) stock.copies.push_back(std::make_unique<SweptShapeCopy>());
    m_Copy = stock.copies[stock.inUse++].get();
  }
  // Leases are locals of the pass methods and end in reverse order, so lowering the count gives
  // back the copy taken last. This also runs when a pass ends by an exception.
  ~CopyLease() {
    m_Copy->Release();
    --Stock().inUse;
  }
  // A copied lease would release the same copy twice and lower the count twice.
  CopyLease(const CopyLease&) = delete;
  CopyLease& operator=(const CopyLease&) = delete;
  SweptShapeCopy& operator*() const noexcept { return *m_Copy; }

 private:
  struct CopyStock {
    std::vector<std::unique_ptr<SweptShapeCopy>> copies;
    std::size_t inUse = 0;
  };
  static CopyStock& Stock() {
    thread_local CopyStock stock;
    return stock;
  }
  SweptShapeCopy* m_Copy;
};

// The first index from `k` on (below `end`) whose bounds may touch collider `j`'s, or `end`. Only
// for stretches in which no caller code runs: nothing can change under it.
std::size_t NextCandidate(const SweptShapeCopy::Reach& reach, const SweptShapeCopy::Reach* others, std::size_t k, std::size_t end,
                          std::uint64_t epoch) {
  while (k < end && others[k].checkedEpoch == epoch && SweptShapeCopy::Apart(reach.bounds, others[k].bounds)) ++k;
  // The collider at k still needs a look: its bounds may touch, or they were not checked in this
  // epoch and so prove nothing. The caller has to check it and compare the bounds again.
  return k;
}

// Every index pair j < k; the count is read again after every pair, so callbacks that add or remove
// colliders change the remaining pairs by index.
void WalkPairsOfOneList(const PassPose& pose, SweptShapeCopy& copy, const CollisionSystem::ColliderList& colliders,
                        const CollisionSystem::FilterList* filters, const CollisionSystem::HandlerList* handlers) {
  // The sub-steps of a swept pass share one copy, so it is filled anew for each walk's rate.
  copy.Fill(colliders, pose);
  PassFilters passFilters(filters);
  // With A, B and C in the list, a handler that removes A during the pair (0, 1) leaves B and C at
  // 0 and 1. The walk goes on at (0, 2), which is past the end, so B and C do not meet in this
  // walk.
  for (std::size_t j = 0; j < colliders.Count(); ++j) {
    for (std::size_t k = j + 1; k < colliders.Count(); ++k) {
      // Comes before j and k are used on the copy, so they mean the same colliders in the copy as
      // in the list.
      if (copy.ListVersion() != colliders.Version()) copy.Fill(colliders, pose);
      const auto epoch = Prim::ShapeEpoch();
      copy.Check(j, epoch);
      // Without filters no caller code runs between two misses, so a whole stretch can be skipped
      // by bounds. With filters each pair has to be offered to them, even one that lies far apart.
      if (!passFilters.Active()) {
        // May move k far ahead: if colliders 1 to 4 lie apart from collider 0, the pair (0, 1)
        // becomes (0, 5). Reaching the end finishes the row of j.
        k = NextCandidate(copy.Reaches()[j], copy.Reaches(), k, copy.Count(), epoch);
        if (k >= copy.Count()) break;
        copy.Check(k, epoch);
        // Compared again, because NextCandidate also stops at a collider whose bounds were out of
        // date until the Check above.
        if (!SweptShapeCopy::Apart(copy.Reaches()[j].bounds, copy.Reaches()[k].bounds)) TestCopiedPair(pose, copy, j, copy, k, handlers);
        continue;
      }
      copy.Check(k, epoch);
      const ColliderPtr& a = copy.Holder(j);
      const ColliderPtr& b = copy.Holder(k);
      if (!passFilters.Allow(a, b)) continue;
      if (copy.ListVersion() != colliders.Version() || Prim::ShapeEpoch() != epoch) {
        // A filter changed the list or a shape: this pair as it stands now (the copy still holds it).
        TestColliders(pose, a, b, handlers);
        continue;
      }
      // The bounds are compared only after the filters have agreed, so a filter also sees pairs
      // that cannot touch.
      if (!SweptShapeCopy::Apart(copy.Reaches()[j].bounds, copy.Reaches()[k].bounds)) TestCopiedPair(pose, copy, j, copy, k, handlers);
    }
  }
}

// Every pair of the two lists, which must not change meanwhile.
void WalkTwoLists(const PassPose& pose, SweptShapeCopy& copy0, SweptShapeCopy& copy1, const CollisionSystem::ColliderList& colliders0,
                  const CollisionSystem::ColliderList& colliders1, const CollisionSystem::FilterList* filters,
                  const CollisionSystem::HandlerList* handlers) {
  // Unlike the walk over one list, this one does not follow a change: a filter or handler that
  // alters either list ends the pass with an exception.
  const auto version0 = colliders0.Version();
  const auto version1 = colliders1.Version();
  const auto checkUnchanged = [&] {
    if (colliders0.Version() != version0 || colliders1.Version() != version1) ThrowChangedDuringPass();
  };
  copy0.Fill(colliders0, pose);
  copy1.Fill(colliders1, pose);
  PassFilters passFilters(filters);
  // The counts can be read once, since a changed list does not get past checkUnchanged.
  const std::size_t count0 = colliders0.Count();
  const std::size_t count1 = colliders1.Count();
  for (std::size_t i = 0; i < count0; ++i) {
    for (std::size_t j = 0; j < count1; ++j) {
      // Read anew for each pair, as a handler of the pair before may have moved shapes.
      const auto epoch = Prim::ShapeEpoch();
      copy0.Check(i, epoch);
      if (!passFilters.Active()) {
        j = NextCandidate(copy0.Reaches()[i], copy1.Reaches(), j, count1, epoch);
        if (j >= count1) break;
      }
      copy1.Check(j, epoch);
      const bool allowed = passFilters.Allow(copy0.Holder(i), copy1.Holder(j));
      // Stands before the look at `allowed`, so a filter that changes a list and refuses the pair
      // still stops the pass.
      checkUnchanged();
      if (!allowed) continue;
      // A filter moved a shape after the copies were checked, so this pair is read through the
      // getters, without regard to the copied bounds.
      if (Prim::ShapeEpoch() != epoch) {
        TestColliders(pose, copy0.Holder(i), copy1.Holder(j), handlers);
      } else if (!SweptShapeCopy::Apart(copy0.Reaches()[i].bounds, copy1.Reaches()[j].bounds)) {
        TestCopiedPair(pose, copy0, i, copy1, j, handlers);
      }
      checkUnchanged();
    }
  }
}

// Has to run before the pass that reads these shapes, because UpdateCollider alone does not reach
// the primitives. A primitive shared by several colliders ends up with the pose of the last one.
void PosePrimitives(const CollisionSystem::ColliderList& colliders) {
  for (std::size_t i = 0; i < colliders.Count(); ++i) colliders[i]->UpdatePrimitives();
}

// Four sub-steps give 0.25, 0.5, 0.75 and 1: the previous pose itself is not tested and the last
// step is the current pose. Callers keep numIterate above 0.
float SweepRate(int step, int numIterate) { return static_cast<float>(step) / static_cast<float>(numIterate); }

}  // namespace

// --- registries and settings

void CollisionSystem::AddAtkCollider(const ColliderPtr& collider) {
  if (!m_AtkColliderList.Contains(collider)) m_AtkColliderList.Add(collider);
}
void CollisionSystem::AddDfdCollider(const ColliderPtr& collider) {
  if (!m_DfdColliderList.Contains(collider)) m_DfdColliderList.Add(collider);
}
void CollisionSystem::AddPushCollider(const ColliderPtr& collider) {
  // A collider listed twice would meet itself as a pair in the walk over this one list.
  if (!m_PushColliderList.Contains(collider)) m_PushColliderList.Add(collider);
}
void CollisionSystem::RemoveAtkCollider(const ColliderPtr& collider) { m_AtkColliderList.Remove(collider); }
void CollisionSystem::RemoveDfdCollider(const ColliderPtr& collider) { m_DfdColliderList.Remove(collider); }
void CollisionSystem::RemovePushCollider(const ColliderPtr& collider) { m_PushColliderList.Remove(collider); }

// Called from a push handler, this only changes the pairs still to come. Called from a hit
// handler, it stops the pass with an exception if the collider was in either hit list.
void CollisionSystem::RemoveCollider(const ColliderPtr& collider) {
  RemoveAtkCollider(collider);
  RemoveDfdCollider(collider);
  RemovePushCollider(collider);
}

void CollisionSystem::CrearAllColliders() {
  m_AtkColliderList.Clear();
  m_DfdColliderList.Clear();
  m_PushColliderList.Clear();
}

void CollisionSystem::SetPushIteration(int iteration) {
  // A different value may warn again; setting the same one again stays quiet.
  if (iteration != m_PushIteration) m_PushIterationBoundWarned = false;
  m_PushIteration = iteration;
}

// --- the task

void CollisionSystem::TaskInitialize() { TaskSingleton<CollisionSystem>::TaskInitialize(); }

void CollisionSystem::TaskUpdate() {
  TaskSingleton<CollisionSystem>::TaskUpdate();
  PosePrimitives(m_PushColliderList);
  int pushSteps = m_PushIteration;
  // Bounds only this frame's steps and leaves m_PushIteration as set. A value of 0 or less passes
  // through, and the push pass then returns without testing.
  if (pushSteps > MAX_PUSH_ITERATION) {
    pushSteps = MAX_PUSH_ITERATION;
    if (!m_PushIterationBoundWarned)
      engine::Log::Warning("CollisionSystem: the push iteration " + std::to_string(m_PushIteration) + " is above " +
                           std::to_string(MAX_PUSH_ITERATION) + "; each frame takes " + std::to_string(MAX_PUSH_ITERATION) +
                           " push sub-steps.");
    // Set whether or not the warning was just written, so an excessive setting is logged once and
    // not every frame.
    m_PushIterationBoundWarned = true;
  }
  ExecuteCollider2DWithIteration(m_PushColliderList, pushSteps, &m_NeedsExecutePushColliderHandler, &m_OnPushColliderCallback);
  // Posed after the push pass, so a collider that a push handler moved is tested for hits where it
  // ended up.
  PosePrimitives(m_AtkColliderList);
  PosePrimitives(m_DfdColliderList);
  ExecuteCollider2D(m_AtkColliderList, m_DfdColliderList, &m_NeedsExecuteHitColliderHandler, &m_OnHitColliderCallback);
}

void CollisionSystem::TaskLateUpdate() { TaskSingleton<CollisionSystem>::TaskLateUpdate(); }

void CollisionSystem::TaskFinalize() { TaskSingleton<CollisionSystem>::TaskFinalize(); }

// --- passes

void CollisionSystem::ExecuteCollider2D(const ColliderList& colliders0, const ColliderList& colliders1, const FilterList* filters,
                                        const HandlerList* handlers) {
  const CopyLease copy0;
  const CopyLease copy1;
  WalkTwoLists(kCurrentPose, *copy0, *copy1, colliders0, colliders1, filters, handlers);
}

void CollisionSystem::ExecuteCollider2D(const ColliderList& colliders, const FilterList* filters, const HandlerList* handlers) {
  const CopyLease copy;
  WalkPairsOfOneList(kCurrentPose, *copy, colliders, filters, handlers);
}

void CollisionSystem::ExecuteCollider2DWithIteration(const ColliderList& colliders, int numIterate, const FilterList* filters,
                                                     const HandlerList* handlers) {
  // No steps means no tests and no callbacks, and it keeps SweepRate from dividing by 0.
  if (numIterate <= 0) return;
  const CopyLease copy;
  // Each sub-step reports on its own: two single-shape colliders that overlap in steps 2 to 4 of 4
  // reach the handlers three times, unless a handler parts them. A position set by a handler
  // through SetColliderPosition is the target of the remaining steps.
  for (int step = 1; step <= numIterate; ++step) WalkPairsOfOneList(SweptAt(SweepRate(step, numIterate)), *copy, colliders, filters, handlers);
}

void CollisionSystem::ExecuteCollider2DWithIteration(const ColliderList& colliders0, const ColliderList& colliders1, int numIterate,
                                                     const FilterList* filters, const HandlerList* handlers) {
  if (numIterate <= 0) return;
  const CopyLease copy0;
  const CopyLease copy1;
  for (int step = 1; step <= numIterate; ++step)
    WalkTwoLists(SweptAt(SweepRate(step, numIterate)), *copy0, *copy1, colliders0, colliders1, filters, handlers);
}

// --- pair tests

CollisionSystem::E_VS_TYPE_2D CollisionSystem::GetVsType2D(const CollisionPrimitive2D& prim0, const CollisionPrimitive2D& prim1) {
  // Relies on both enums using the same numbers: a capsule against a rectangle is 2 * 3 + 0 = 6 in
  // each.
  return static_cast<E_VS_TYPE_2D>(collision::PairKindOf(prim0.GetShape(), prim1.GetShape()));
}

bool CollisionSystem::InvokeNeedsExecuteCollider(const FilterList* filters, const ColliderPtr& collider0, const ColliderPtr& collider1) {
  // The filters get the pair by value: they may change the registry the arguments came from.
  const ColliderPtr a = collider0;
  const ColliderPtr b = collider1;
  // A null or empty filter list allows the pair.
  return PassFilters(filters).Allow(a, b);
}

bool CollisionSystem::FindIntersect2D(const CollisionPrimitive2D& prim0, const CollisionPrimitive2D& prim1, IntersectInfo& info0,
                                      IntersectInfo& info1) {
  // Cleared first, because a pair turned away by its bounds returns without writing the records,
  // and values of an earlier call would remain.
  info0 = IntersectInfo{};
  info1 = IntersectInfo{};
  return collision::TestPrimitives(collision::CurrentPose{}, prim0, prim1, info0, info1);
}

// The shape getters clamp the rate, so 1.5 tests the same shapes as 1.
bool CollisionSystem::FindIntersect2DWidthIteration(const CollisionPrimitive2D& prim0, const CollisionPrimitive2D& prim1, float rate,
                                                    IntersectInfo& info0, IntersectInfo& info1) {
  info0 = IntersectInfo{};
  info1 = IntersectInfo{};
  return collision::TestPrimitives(collision::SweptPose{rate}, prim0, prim1, info0, info1);
}

// Asks no filters and does not pose the primitives: it tests the poses last copied into them. Both
// colliders must be non-null; without handlers the result still tells whether they overlap.
bool CollisionSystem::FindIntersect2D(const ColliderPtr& collider0, const ColliderPtr& collider1, const HandlerList* handlers) {
  return TestColliders(collision::CurrentPose{}, collider0, collider1, handlers);
}

bool CollisionSystem::FindIntersect2DWithIteration(const ColliderPtr& collider0, const ColliderPtr& collider1, float rate,
                                                   const HandlerList* handlers) {
  return TestColliders(collision::SweptPose{rate}, collider0, collider1, handlers);
}

}  // namespace vemlo
