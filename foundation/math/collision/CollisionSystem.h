#pragma once
// The 2D overlap system, a task stepped by a TaskSystem. Once per update it sweeps every push collider
// against every other along their motion since the previous frame, in m_PushIteration sub-steps, and
// then tests every attack collider against every defend collider at their current poses; each overlap
// goes to the callbacks as a pair of hit records. Filters decide which pairs are tested at all. The
// system only reports overlaps; it moves nothing.
//
// The passes are quadratic by nature and allocate nothing once their buffers have grown: each pass
// (each sub-step) reads every shape once through its getters into a flat copy, rejects pairs by
// each collider's bounds in that copy and tests the rest from it; records are values and callback
// lists are walked over shared snapshots. The copy never changes what a pass reports: a pose or
// list changed by a filter or callback is seen by the later pairs exactly as if every pair read
// its shapes afresh, and primitives of a class that overrides the getters are read through them
// pair by pair, as often as ever.
//
// During the push pass callbacks may add or remove push colliders (the remaining pairs follow by
// index). During the hit pass neither the attack nor the defend registry may change, and in either
// pass no primitive list of a collider under test: the pass stops with InvalidOperationError. Errors
// from filters and callbacks leave the pass at once.

#include <cstdint>
#include <memory>

#include "engine/Delegate.h"
#include "foundation/math/MathExtIntersection.h"
#include "engine/DelegateList.h"
#include "foundation/math/collision/CollisionColliderList.h"
#include "foundation/math/collision/CollisionCollider2D.h"
#include "foundation/math/collision/CollisionPrimitive2D.h"
#include "foundation/math/collision/HitInfo2D.h"
#include "foundation/tasks/TaskSingleton.h"

namespace vemlo {

class CollisionSystem : public TaskSingleton<CollisionSystem> {
 public:
  using ColliderPtr = std::shared_ptr<CollisionCollider2D>;
  using ColliderList = CollisionColliderList;
  // A pair filter: true lets the pair be tested.
  using NeedsExecuteCollider2DHandler = engine::Delegate<bool(const ColliderPtr& collider0, const ColliderPtr& collider1)>;
  // A hit or push event; hitInfo0 describes the first collider of the pair.
  using Collider2DEventHandler = engine::Delegate<void(const HitInfo2D& hitInfo0, const HitInfo2D& hitInfo1)>;
  using FilterList = engine::DelegateList<NeedsExecuteCollider2DHandler>;
  using HandlerList = engine::DelegateList<Collider2DEventHandler>;

  // The shape pair of two primitives: shape0 × 3 + shape1.
  enum class E_VS_TYPE_2D : std::int32_t {
    RECT_RECT = 0,
    RECT_CIRCLE = 1,
    RECT_CAPSULE = 2,
    CIRCLE_RECT = 3,
    CIRCLE_CIRCLE = 4,
    CIRCLE_CAPSULE = 5,
    CAPSULE_RECT = 6,
    CAPSULE_CIRCLE = 7,
    CAPSULE_CAPSULE = 8,
  };

  // The most push sub-steps a frame takes; each one tests every push pair again.
  static constexpr int MAX_PUSH_ITERATION = 64;

  // Registries: adding a collider that is already there does nothing.
  void AddAtkCollider(const ColliderPtr& collider);
  void AddDfdCollider(const ColliderPtr& collider);
  void AddPushCollider(const ColliderPtr& collider);
  void RemoveAtkCollider(const ColliderPtr& collider);
  void RemoveDfdCollider(const ColliderPtr& collider);
  void RemovePushCollider(const ColliderPtr& collider);
  // From all three registries.
  void RemoveCollider(const ColliderPtr& collider);
  void CrearAllColliders();
  [[nodiscard]] const ColliderList& GetAtkColliders() const noexcept { return m_AtkColliderList; }
  [[nodiscard]] const ColliderList& GetDfdColliders() const noexcept { return m_DfdColliderList; }
  [[nodiscard]] const ColliderList& GetPushColliders() const noexcept { return m_PushColliderList; }

  // Push sub-steps per frame, stored as given; 0 or less skips the push pass. A frame takes at most
  // MAX_PUSH_ITERATION of them (an unbounded count would stall it); the first frame so bounded
  // after each change writes a warning.
  void SetPushIteration(int iteration);
  [[nodiscard]] int GetPushIteration() const noexcept { return m_PushIteration; }

  // Filters and callbacks: appended (duplicates allowed; an empty one is an argument error); removal
  // takes the first equal one.
  void EntryNeedsExecuteHitColliderHandler(NeedsExecuteCollider2DHandler handler) { m_NeedsExecuteHitColliderHandler.Add(RequireCallback(std::move(handler))); }
  bool RemoveNeedsExecuteHitColliderHandler(const NeedsExecuteCollider2DHandler& handler) { return m_NeedsExecuteHitColliderHandler.Remove(handler); }
  void EntryNeedsExecutePushColliderHandler(NeedsExecuteCollider2DHandler handler) { m_NeedsExecutePushColliderHandler.Add(RequireCallback(std::move(handler))); }
  bool RemoveNeedsExecutePushColliderHandler(const NeedsExecuteCollider2DHandler& handler) { return m_NeedsExecutePushColliderHandler.Remove(handler); }
  void EntryOnHitColliderCallback(Collider2DEventHandler handler) { m_OnHitColliderCallback.Add(RequireCallback(std::move(handler))); }
  bool RemoveOnHitColliderCallback(const Collider2DEventHandler& handler) { return m_OnHitColliderCallback.Remove(handler); }
  void EntryOnPushColliderCallback(Collider2DEventHandler handler) { m_OnPushColliderCallback.Add(RequireCallback(std::move(handler))); }
  bool RemoveOnPushColliderCallback(const Collider2DEventHandler& handler) { return m_OnPushColliderCallback.Remove(handler); }

  void TaskInitialize() override;
  // The frame pass: pose the push colliders' primitives, the push pass, pose the attack and defend
  // colliders' primitives, the hit pass.
  void TaskUpdate() override;
  void TaskLateUpdate() override;
  // Clears the singleton and leaves the category; registries and callbacks stay.
  void TaskFinalize() override;

  // Every attack × defend pair at the current poses. Neither list may change meanwhile.
  static void ExecuteCollider2D(const ColliderList& colliders0, const ColliderList& colliders1, const FilterList* filters,
                                const HandlerList* handlers);
  // Every index pair j < k of one list at the current poses; the count is read again after every pair.
  static void ExecuteCollider2D(const ColliderList& colliders, const FilterList* filters, const HandlerList* handlers);
  // Every index pair j < k of one list, swept at the rates 1/n, 2/n, …, 1; nothing for n ≤ 0. The count
  // is read again after every pair.
  static void ExecuteCollider2DWithIteration(const ColliderList& colliders, int numIterate, const FilterList* filters,
                                             const HandlerList* handlers);
  // The two-list walk n times, swept at the rates 1/n, …, 1. Neither list may change meanwhile.
  static void ExecuteCollider2DWithIteration(const ColliderList& colliders0, const ColliderList& colliders1, int numIterate,
                                             const FilterList* filters, const HandlerList* handlers);

 protected:
  // The pair tests the passes are made of, for systems that build passes of their own.
  [[nodiscard]] static E_VS_TYPE_2D GetVsType2D(const CollisionPrimitive2D& prim0, const CollisionPrimitive2D& prim1);
  [[nodiscard]] static bool InvokeNeedsExecuteCollider(const FilterList* filters, const ColliderPtr& collider0, const ColliderPtr& collider1);
  static bool FindIntersect2D(const CollisionPrimitive2D& prim0, const CollisionPrimitive2D& prim1, MathExt::IntersectInfo& info0,
                              MathExt::IntersectInfo& info1);
  static bool FindIntersect2DWidthIteration(const CollisionPrimitive2D& prim0, const CollisionPrimitive2D& prim1, float rate,
                                            MathExt::IntersectInfo& info0, MathExt::IntersectInfo& info1);
  static bool FindIntersect2D(const ColliderPtr& collider0, const ColliderPtr& collider1, const HandlerList* handlers);
  static bool FindIntersect2DWithIteration(const ColliderPtr& collider0, const ColliderPtr& collider1, float rate,
                                           const HandlerList* handlers);

 private:
  template <class Callback>
  static Callback RequireCallback(Callback callback) {
    if (!callback) throw engine::ArgumentNullError("CollisionSystem: the handler is null");
    return callback;
  }
  FilterList m_NeedsExecuteHitColliderHandler;
  FilterList m_NeedsExecutePushColliderHandler;
  HandlerList m_OnHitColliderCallback;
  HandlerList m_OnPushColliderCallback;
  ColliderList m_AtkColliderList;
  ColliderList m_DfdColliderList;
  ColliderList m_PushColliderList;
  int m_PushIteration = 1;
  bool m_PushIterationBoundWarned = false;
};

}  // namespace vemlo
