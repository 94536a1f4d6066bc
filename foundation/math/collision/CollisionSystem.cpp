#include "foundation/math/collision/CollisionSystem.h"

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/math/Scalar.h"

namespace vemlo {

using engine::Vector2;
using MathExt::IntersectInfo;
using Prim = CollisionPrimitive2D;
using ColliderPtr = CollisionSystem::ColliderPtr;

namespace {

using VsType = CollisionSystem::E_VS_TYPE_2D;

VsType VsTypeOf(const Prim& prim0, const Prim& prim1) {
  return static_cast<VsType>(static_cast<int>(prim0.GetShape()) * 3 + static_cast<int>(prim1.GetShape()));
}

// The shapes at the current pose, or swept `rate` of the way from the previous one.
struct CurrentPose {
  [[nodiscard]] Rectangle Rect(const Prim& p) const { return p.GetRect(); }
  [[nodiscard]] Circle2D Circle(const Prim& p) const { return p.GetCircle(); }
  [[nodiscard]] Capsule2D Capsule(const Prim& p) const { return p.GetCapsule(); }
};

struct SweptPose {
  float rate;
  [[nodiscard]] Rectangle Rect(const Prim& p) const { return p.GetLerpRect(rate); }
  [[nodiscard]] Circle2D Circle(const Prim& p) const { return p.GetLerpCircle(rate); }
  [[nodiscard]] Capsule2D Capsule(const Prim& p) const { return p.GetLerpCapsule(rate); }
};

// The axis-aligned bounds of a shape. Every shape test that reports a hit has its two shapes' bounds
// overlapping, so bounds that lie clearly apart (by far more than the tests' rounding) mean a miss.
// Most pairs of a pass are such misses, and the pass never reads the records of a miss.
struct Bounds {
  Vector2 min, max;
};

Bounds BoundsOf(const Rectangle& r) { return {r.m_Min, r.m_Max}; }
Bounds BoundsOf(const Circle2D& c) {
  const Vector2 reach{c.m_Radius, c.m_Radius};
  return {c.m_Position - reach, c.m_Position + reach};
}
Bounds BoundsOf(const Capsule2D& c) {
  const Vector2 reach{c.m_Radius, c.m_Radius};
  return {Vector2::Min(c.m_Position0, c.m_Position1) - reach, Vector2::Max(c.m_Position0, c.m_Position1) + reach};
}

bool ClearlyApart(float lo0, float hi0, float lo1, float hi1) {
  const float tolerance = 1e-4f * (1.0f + engine::math::Abs(hi0) + engine::math::Abs(hi1));
  return lo1 > hi0 + tolerance || lo0 > hi1 + tolerance;
}

template <class Shape0, class Shape1>
bool CertainlyApart(const Shape0& shape0, const Shape1& shape1) {
  const Bounds a = BoundsOf(shape0);
  const Bounds b = BoundsOf(shape1);
  return ClearlyApart(a.min.x, a.max.x, b.min.x, b.max.x) || ClearlyApart(a.min.y, a.max.y, b.min.y, b.max.y);
}

// Two circles need no bounds: their centres' distance tells, with the same wide margin.
bool CertainlyApart(const Circle2D& a, const Circle2D& b) {
  const float dx = b.m_Position.x - a.m_Position.x;
  const float dy = b.m_Position.y - a.m_Position.y;
  const float reach = a.m_Radius + b.m_Radius;
  return dx * dx + dy * dy > reach * reach * 1.0001f;
}

// The shape test of two shapes, unless their bounds already tell a miss.
template <class Shape0, class Shape1>
bool Test(const Shape0& shape0, const Shape1& shape1, IntersectInfo& result0, IntersectInfo& result1) {
  return !CertainlyApart(shape0, shape1) && MathExt::FindIntersection(shape0, shape1, result0, result1);
}

// One shape test per pair; the record of each primitive goes to its own info, whichever order the
// test takes its operands in. The records are only meaningful on a hit.
template <class Pose>
bool TestPrimitives(const Pose& pose, const Prim& prim0, const Prim& prim1, IntersectInfo& info0, IntersectInfo& info1) {
  switch (VsTypeOf(prim0, prim1)) {
    case VsType::RECT_RECT: return MathExt::FindIntersection(pose.Rect(prim0), pose.Rect(prim1), info0, info1);
    case VsType::RECT_CIRCLE: return Test(pose.Rect(prim0), pose.Circle(prim1), info0, info1);
    case VsType::RECT_CAPSULE: return Test(pose.Rect(prim0), pose.Capsule(prim1), info0, info1);
    case VsType::CIRCLE_RECT: return Test(pose.Rect(prim1), pose.Circle(prim0), info1, info0);
    case VsType::CIRCLE_CIRCLE: return Test(pose.Circle(prim0), pose.Circle(prim1), info0, info1);
    case VsType::CIRCLE_CAPSULE: return Test(pose.Circle(prim0), pose.Capsule(prim1), info0, info1);
    case VsType::CAPSULE_RECT: return Test(pose.Rect(prim1), pose.Capsule(prim0), info1, info0);
    case VsType::CAPSULE_CIRCLE: return Test(pose.Circle(prim1), pose.Capsule(prim0), info1, info0);
    case VsType::CAPSULE_CAPSULE: return Test(pose.Capsule(prim0), pose.Capsule(prim1), info0, info1);
  }
  return false;
}

[[noreturn]] void ThrowChangedDuringPass() {
  throw engine::InvalidOperationError("A collider or primitive list changed while a collision pass was walking it.");
}

Vector2 Flat(const engine::Vector3& v) { return {v.x, v.y}; }

// Each primitive of collider0 reports at most one hit: against the first primitive of collider1 it
// overlaps. The arguments may name slots of a registry that a callback changes, so they are read only
// before the first callback; from then on the pair is held.
template <class Pose>
bool TestColliders(const Pose& pose, const ColliderPtr& collider0, const ColliderPtr& collider1,
                   const CollisionSystem::HandlerList* handlers) {
  const CollisionCollider2D* c0 = collider0.get();
  const CollisionCollider2D* c1 = collider1.get();
  const auto version0 = c0->PrimitivesVersion();
  const auto version1 = c1->PrimitivesVersion();
  ColliderPtr hold0;
  ColliderPtr hold1;
  bool result = false;
  const auto& prims0 = c0->GetPrimitives();
  const auto& prims1 = c1->GetPrimitives();
  IntersectInfo info0;
  IntersectInfo info1;
  for (std::size_t i = 0; i < prims0.size(); ++i) {
    const Prim& prim0 = *prims0[i];
    for (std::size_t j = 0; j < prims1.size(); ++j) {
      if (!TestPrimitives(pose, prim0, *prims1[j], info0, info1)) continue;
      result = true;
      if (handlers && !handlers->Empty()) {
        if (!hold0) {
          hold0 = collider0;
          hold1 = collider1;
        }
        const HitInfo2D hit0(hold0, prims0[i], Flat(info0.m_Position), Flat(info0.m_Normal), info0.m_Distance);
        const HitInfo2D hit1(hold1, prims1[j], Flat(info1.m_Position), Flat(info1.m_Normal), info1.m_Distance);
        const auto snapshot = handlers->TakeSnapshot();
        for (const auto& handler : *snapshot) handler(hit0, hit1);
        if (c0->PrimitivesVersion() != version0 || c1->PrimitivesVersion() != version1) ThrowChangedDuringPass();
      }
      break;
    }
  }
  return result;
}

bool Allowed(const CollisionSystem::FilterList* filters, const ColliderPtr& collider0, const ColliderPtr& collider1) {
  if (!filters || filters->Empty()) return true;
  // The filters get the pair by value: they may change the registry the arguments came from.
  const ColliderPtr a = collider0;
  const ColliderPtr b = collider1;
  const auto snapshot = filters->TakeSnapshot();
  bool allowed = true;
  for (const auto& filter : *snapshot) allowed = filter(a, b) && allowed;  // every filter is asked
  return allowed;
}

// Every index pair j < k; the count is read again after every pair, so callbacks that add or remove
// colliders change the remaining pairs by index.
template <class Pose>
void WalkPairsOfOneList(const Pose& pose, const CollisionSystem::ColliderList& colliders, const CollisionSystem::FilterList* filters,
                        const CollisionSystem::HandlerList* handlers) {
  for (std::size_t j = 0; j < colliders.Count(); ++j) {
    for (std::size_t k = j + 1; k < colliders.Count(); ++k) {
      if (!filters || filters->Empty()) {
        TestColliders(pose, colliders[j], colliders[k], handlers);
        continue;
      }
      const ColliderPtr a = colliders[j];
      const ColliderPtr b = colliders[k];
      if (Allowed(filters, a, b)) TestColliders(pose, a, b, handlers);
    }
  }
}

// Every pair of the two lists, which must not change meanwhile.
template <class Pose>
void WalkTwoLists(const Pose& pose, const CollisionSystem::ColliderList& colliders0, const CollisionSystem::ColliderList& colliders1,
                  const CollisionSystem::FilterList* filters, const CollisionSystem::HandlerList* handlers) {
  const auto version0 = colliders0.Version();
  const auto version1 = colliders1.Version();
  const auto checkUnchanged = [&] {
    if (colliders0.Version() != version0 || colliders1.Version() != version1) ThrowChangedDuringPass();
  };
  const std::size_t count0 = colliders0.Count();
  const std::size_t count1 = colliders1.Count();
  for (std::size_t i = 0; i < count0; ++i) {
    for (std::size_t j = 0; j < count1; ++j) {
      const ColliderPtr& c0 = colliders0[i];
      const ColliderPtr& c1 = colliders1[j];
      const bool allowed = Allowed(filters, c0, c1);
      checkUnchanged();
      if (!allowed) continue;
      TestColliders(pose, c0, c1, handlers);
      checkUnchanged();
    }
  }
}

void PosePrimitives(const CollisionSystem::ColliderList& colliders) {
  for (std::size_t i = 0; i < colliders.Count(); ++i) colliders[i]->UpdatePrimitives();
}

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
  if (!m_PushColliderList.Contains(collider)) m_PushColliderList.Add(collider);
}
void CollisionSystem::RemoveAtkCollider(const ColliderPtr& collider) { m_AtkColliderList.Remove(collider); }
void CollisionSystem::RemoveDfdCollider(const ColliderPtr& collider) { m_DfdColliderList.Remove(collider); }
void CollisionSystem::RemovePushCollider(const ColliderPtr& collider) { m_PushColliderList.Remove(collider); }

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
  if (iteration != m_PushIteration) m_PushIterationBoundWarned = false;
  m_PushIteration = iteration;
}

// --- the task

void CollisionSystem::TaskInitialize() { TaskSingleton<CollisionSystem>::TaskInitialize(); }

void CollisionSystem::TaskUpdate() {
  TaskSingleton<CollisionSystem>::TaskUpdate();
  PosePrimitives(m_PushColliderList);
  int pushSteps = m_PushIteration;
  if (pushSteps > MAX_PUSH_ITERATION) {
    pushSteps = MAX_PUSH_ITERATION;
    if (!m_PushIterationBoundWarned)
      engine::Log::Warning("CollisionSystem: the push iteration " + std::to_string(m_PushIteration) + " is above " +
                           std::to_string(MAX_PUSH_ITERATION) + "; each frame takes " + std::to_string(MAX_PUSH_ITERATION) +
                           " push sub-steps.");
    m_PushIterationBoundWarned = true;
  }
  ExecuteCollider2DWithIteration(m_PushColliderList, pushSteps, &m_NeedsExecutePushColliderHandler, &m_OnPushColliderCallback);
  PosePrimitives(m_AtkColliderList);
  PosePrimitives(m_DfdColliderList);
  ExecuteCollider2D(m_AtkColliderList, m_DfdColliderList, &m_NeedsExecuteHitColliderHandler, &m_OnHitColliderCallback);
}

void CollisionSystem::TaskLateUpdate() { TaskSingleton<CollisionSystem>::TaskLateUpdate(); }

void CollisionSystem::TaskFinalize() { TaskSingleton<CollisionSystem>::TaskFinalize(); }

// --- passes

void CollisionSystem::ExecuteCollider2D(const ColliderList& colliders0, const ColliderList& colliders1, const FilterList* filters,
                                        const HandlerList* handlers) {
  WalkTwoLists(CurrentPose{}, colliders0, colliders1, filters, handlers);
}

void CollisionSystem::ExecuteCollider2D(const ColliderList& colliders, const FilterList* filters, const HandlerList* handlers) {
  WalkPairsOfOneList(CurrentPose{}, colliders, filters, handlers);
}

void CollisionSystem::ExecuteCollider2DWithIteration(const ColliderList& colliders, int numIterate, const FilterList* filters,
                                                     const HandlerList* handlers) {
  for (int step = 1; step <= numIterate; ++step)
    WalkPairsOfOneList(SweptPose{SweepRate(step, numIterate)}, colliders, filters, handlers);
}

void CollisionSystem::ExecuteCollider2DWithIteration(const ColliderList& colliders0, const ColliderList& colliders1, int numIterate,
                                                     const FilterList* filters, const HandlerList* handlers) {
  for (int step = 1; step <= numIterate; ++step)
    WalkTwoLists(SweptPose{SweepRate(step, numIterate)}, colliders0, colliders1, filters, handlers);
}

// --- pair tests

CollisionSystem::E_VS_TYPE_2D CollisionSystem::GetVsType2D(const CollisionPrimitive2D& prim0, const CollisionPrimitive2D& prim1) {
  return VsTypeOf(prim0, prim1);
}

bool CollisionSystem::InvokeNeedsExecuteCollider(const FilterList* filters, const ColliderPtr& collider0, const ColliderPtr& collider1) {
  return Allowed(filters, collider0, collider1);
}

bool CollisionSystem::FindIntersect2D(const CollisionPrimitive2D& prim0, const CollisionPrimitive2D& prim1, IntersectInfo& info0,
                                      IntersectInfo& info1) {
  info0 = IntersectInfo{};
  info1 = IntersectInfo{};
  return TestPrimitives(CurrentPose{}, prim0, prim1, info0, info1);
}

bool CollisionSystem::FindIntersect2DWidthIteration(const CollisionPrimitive2D& prim0, const CollisionPrimitive2D& prim1, float rate,
                                                    IntersectInfo& info0, IntersectInfo& info1) {
  info0 = IntersectInfo{};
  info1 = IntersectInfo{};
  return TestPrimitives(SweptPose{rate}, prim0, prim1, info0, info1);
}

bool CollisionSystem::FindIntersect2D(const ColliderPtr& collider0, const ColliderPtr& collider1, const HandlerList* handlers) {
  return TestColliders(CurrentPose{}, collider0, collider1, handlers);
}

bool CollisionSystem::FindIntersect2DWithIteration(const ColliderPtr& collider0, const ColliderPtr& collider1, float rate,
                                                   const HandlerList* handlers) {
  return TestColliders(SweptPose{rate}, collider0, collider1, handlers);
}

}  // namespace vemlo
