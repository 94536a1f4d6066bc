#pragma once
// The base of everything that lives on an entity and receives the engine's callbacks.
//
// Lifecycle, in the order the engine calls it:
//   OnCreated        inside Add, before it returns
//   OnEnabled        whenever the component becomes enabled and its entity active in the hierarchy
//   OnFirstFrame     once, at the first frame after it was added in which it is active and enabled,
//                    before its first OnPhysicsStep and OnFrame
//   OnPhysicsStep    once per fixed step
//   OnFrame          once per frame
//   OnLateFrame      once per frame, after every OnFrame, routine and animation of the frame
//   OnDisabled       whenever it stops being active and enabled (also before it is destroyed)
//   OnDestroyed      once, when it is destroyed
// and the application notices OnFocus, OnPause and OnQuit. Every call is guarded: an exception is
// written to the engine log and the frame goes on.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Entity.h"
#include "engine/Object.h"
#include "engine/Routine.h"

namespace engine {

class CloneContext;
class Entity;
class Transform;
class World;

// A routine the engine steps on a component; stop it through the handle.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  [[nodiscard]] bool IsRunning() const noexcept;
  explicit operator bool() const noexcept { return IsRunning(); }

 private:
  friend class World;
  struct State;
  explicit RoutineHandle(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
  std::weak_ptr<State> state_;
};

class Component : public Object {
 public:
  Component();
  ~Component() override;

  // The entity this component is on; throws once the entity is gone.
  [[nodiscard]] Entity& GetEntity() const;
  [[nodiscard]] Ref<Entity> EntityRef() const;
  [[nodiscard]] Transform& GetTransform() const;
  [[nodiscard]] World& GetWorld() const;

  [[nodiscard]] bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool enabled);
  [[nodiscard]] bool ReceivesCallbacks() const noexcept {
    if (!enabled_ || IsDestroyed() || !entity_raw_) return false;
    return !entity_raw_->IsTemplate() && entity_raw_->ActiveInTree();
  }

  // Components of the same entity (see Entity for the searches along the hierarchy).
  template <class T>
  [[nodiscard]] Ref<T> FindComponent() const;

  // Runs the routine's first step now and the following ones once per frame, while this component
  // is alive and its entity active. A routine may yield null or a plain value (resume next frame),
  // a nested routine (run to its end first) or a wait instruction (resume once it stops waiting).
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& handle);

 protected:
  virtual void OnCreated() {}
  virtual void OnEnabled() {}
  virtual void OnFirstFrame() {}
  virtual void OnPhysicsStep() {}
  virtual void OnFrame() {}
  virtual void OnLateFrame() {}
  virtual void OnDisabled() {}
  virtual void OnDestroyed() {}
  virtual void OnFocus(bool /*focused*/) {}
  virtual void OnPause(bool /*paused*/) {}
  virtual void OnQuit() {}

  // Cloning (engine/Clone.h). A cloneable component returns a new component of its own type with its
  // settings copied (not its run-time state), and points the references it holds into the cloned
  // tree at their copies once every copy exists. Components that keep the default cannot be cloned:
  // cloning a tree that holds one fails before anything is made.
  [[nodiscard]] virtual std::shared_ptr<Component> OnClone() const { return nullptr; }
  virtual void OnRemapReferences(const CloneContext& /*context*/) {}

 private:
  friend class CloneContext;
  friend class Entity;
  friend class World;

  // Sends OnEnabled or OnDisabled when being active and enabled has changed since the last call.
  void SyncEnabledState() {
    if (EnabledStateStale()) RecordEnabledChange();
  }
  // The change SyncEnabledState found: records it and calls the hook when the type has one. Returns
  // whether it called one.
  bool RecordEnabledChange();
  // SyncEnabledState would call a hook.
  [[nodiscard]] bool EnabledStateStale() const noexcept {
    return !destroying_ && ReceivesCallbacks() != enabled_notified_;
  }

  std::weak_ptr<Entity> entity_;
  // The same entity for the frame loop's hot checks. Safe to follow while this component is not
  // destroyed: destroying an entity (or the world) destroys its components first.
  Entity* entity_raw_ = nullptr;
  World* world_ = nullptr;            // the world outlives every component it holds
  std::uint64_t created_frame_ = 0;   // frames added during a step start in the next one
  bool enabled_ = true;
  bool enabled_notified_ = false;     // OnEnabled called and OnDisabled not since
  // Whether the type has OnEnabled / OnDisabled of its own. Entity::Add knows; a component made
  // otherwise (a copy) is taken to have them until it is first disabled through a walk or
  // SetEnabled, when its type is looked up once. A change of state on one with None calls nothing:
  // the base's hooks do nothing.
  ActivationHooks activation_hooks_ = ActivationHooks::Unknown;
  bool started_ = false;
};

template <class T>
Ref<T> Component::FindComponent() const {
  return GetEntity().FindComponent<T>();
}

}  // namespace engine
