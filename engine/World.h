#pragma once
// The engine: owns the entities of the running scene and steps one frame at a time.
//
// One frame, Step(dt), runs in this order:
//   time → input sample → finished scene loads → first-frame callbacks → fixed steps (physics-step
//   callbacks, then the physics simulation, once per accumulated fixed step) → UI pointer events →
//   per-frame callbacks → engine-stepped routines → animation pass → late callbacks → audio pass →
//   deferred destroys.
// Components added during a frame get their first callbacks in the next one, except those that a
// finished scene load builds (engine/scene/SceneLoader.h): they start in the frame that built them. Engine services hook
// their own passes (input, physics, UI events, animation, audio) into the phases below.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/Component.h"
#include "engine/Entity.h"
#include "engine/Layers.h"
#include "engine/Object.h"
#include "engine/Routine.h"
#include "engine/Time.h"

namespace engine {

enum class FramePhase {
  InputSample,
  SceneLoads,
  PhysicsSimulation,  // once per fixed step, after the physics-step callbacks
  UiEvents,
  Animation,
  Audio,
};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The world that framework code reaches without a handle (the most recently made one that is
  // still alive). Throws when there is none.
  static World& Current();
  // The running world, or null when there is none.
  static World* CurrentOrNull() noexcept;

  [[nodiscard]] Time& GetTime() noexcept { return time_; }
  [[nodiscard]] const Time& GetTime() const noexcept { return time_; }
  [[nodiscard]] LayerTable& Layers() noexcept { return layers_; }
  [[nodiscard]] const LayerTable& Layers() const noexcept { return layers_; }

  // --- entities
  Ref<Entity> CreateEntity(std::string name, const Ref<Entity>& parent = nullptr);
  [[nodiscard]] std::vector<Ref<Entity>> RootEntities() const;
  // A new template: the root of an entity tree that stays outside the running scene (never stepped,
  // no callbacks, not found by Find) until it is cloned (engine/Clone.h). Entities created under it
  // and components added to them belong to the template. Destroying it drops it without callbacks.
  Ref<Entity> CreateTemplate(std::string name);
  [[nodiscard]] std::vector<Ref<Entity>> TemplateRoots() const;
  // The first entity, by a '/'-separated path from a root ("Screens/Home"), or none.
  [[nodiscard]] Ref<Entity> Find(std::string_view path) const;
  template <class T>
  [[nodiscard]] Ref<T> FindInScene(bool include_inactive = false) const;
  template <class T>
  [[nodiscard]] std::vector<Ref<T>> FindAllInScene(bool include_inactive = false) const;

  // Destroys an entity (with its subtree and components) or a component at the end of this frame
  // (outside a frame: at the end of the next one). Destroying twice, or a dead object, is harmless.
  void Destroy(const Ref<Object>& object);
  // Destroys at once: the object is dead when the call returns.
  void DestroyNow(const Ref<Object>& object);

  // --- the frame
  void Step(float dt);
  [[nodiscard]] bool InStep() const noexcept { return in_step_; }
  void NotifyFocus(bool focused);
  void NotifyPause(bool paused);
  void NotifyQuit();

  // Registers a pass of an engine service; passes of one phase run in the order added.
  using PassId = std::uint64_t;
  PassId AddPass(FramePhase phase, std::function<void()> pass);
  void RemovePass(PassId id);

  // One instance per service type per world, made on first use and destroyed with the world.
  template <class S>
  S& Service();
  template <class S>
  [[nodiscard]] S* FindService() const;

  // --- routines stepped on components (Component::StartRoutine)
  RoutineHandle StartRoutine(Component& owner, Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopRoutines(const Component& owner);
  [[nodiscard]] std::size_t RunningRoutineCount() const noexcept;

  // Runs a callback under the engine's guard: an exception is logged with `what` and swallowed.
  static void Guard(std::string_view what, const std::function<void()>& call);
  // The same for a hook of an object; the message is only built when the hook throws.
  template <class F>
  static void GuardHook(const Object& target, std::string_view hook, F&& call) noexcept;

 private:
  friend class CloneContext;
  friend class Entity;
  friend class Component;

  struct Pass {
    PassId id;
    FramePhase phase;
    std::function<void()> run;
  };

  void RegisterComponent(const std::shared_ptr<Component>& component);
  void DestroyEntityNow(const std::shared_ptr<Entity>& entity);
  // Marks a subtree and its components dead without any callback (templates at world teardown).
  static void MarkDead(Entity& entity) noexcept;
  void DestroyComponentNow(const std::shared_ptr<Component>& component);
  void RunPhase(FramePhase phase);
  void RunFirstFrames();
  void RunFixedSteps();
  void RunRoutines();
  void FlushDeferredDestroys();
  void CompactComponents();
  // Calls `call` for each active, enabled component from an earlier frame whose first frame has
  // (started) or has not yet (not started) run.
  template <class F>
  void ForEachSteppedComponent(bool started, F&& call);
  template <class F>
  void ForEachLiveComponent(F&& call);
  template <class S>
  static std::size_t ServiceSlot() noexcept;
  bool AdvanceRoutine(RoutineHandle::State& run);

  Time time_;
  LayerTable layers_;
  std::vector<std::shared_ptr<Entity>> roots_;
  std::vector<std::shared_ptr<Entity>> template_roots_;
  // Every component in creation order: the order of the per-frame passes. Slots of destroyed
  // components are cleared in place and compacted between frames, so a pass can walk by index.
  std::vector<std::shared_ptr<Component>> components_;
  std::size_t cleared_slots_ = 0;
  std::vector<Ref<Object>> pending_destroys_;
  std::vector<Pass> passes_;
  PassId next_pass_id_ = 1;
  std::vector<std::shared_ptr<RoutineHandle::State>> routines_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
  // The same services by a number each service type draws once, so a lookup (in the enable and
  // disable hooks of many components) is an index rather than a hash of the type's name.
  std::vector<void*> service_slots_;
  inline static std::atomic<std::size_t> next_service_slot_{0};
  std::vector<std::shared_ptr<void>> service_order_;  // destroyed in reverse order of creation
  // Counts every removal or move of an entity among its siblings or of a component on its entity:
  // an activation walk that sees it change under a hook starts that list over, since its index loop
  // would step over what moved into the place it had passed.
  std::uint64_t list_shifts_ = 0;
  double fixed_accumulator_ = 0.0;
  std::uint64_t frame_ = 0;  // index of the frame under way, or of the last one between frames
  bool in_step_ = false;
  bool in_scene_loads_ = false;  // the scene-load phase is running
  World* previous_current_ = nullptr;
};

struct RoutineHandle::State {
  std::weak_ptr<Component> owner;
  std::vector<std::shared_ptr<IRoutine>> stack;  // innermost on top
  std::shared_ptr<IRoutineWait> wait;
  std::uint64_t started_frame = 0;
  bool finished = false;
};

namespace internal {
void LogHookError(const Object& target, std::string_view hook, const std::exception_ptr& error) noexcept;
}

template <class F>
void World::GuardHook(const Object& target, std::string_view hook, F&& call) noexcept {
  try {
    call();
  } catch (...) {
    internal::LogHookError(target, hook, std::current_exception());
  }
}

template <class T>
Ref<T> World::FindInScene(bool include_inactive) const {
  for (const auto& root : roots_)
    if (auto found = root->FindInDescendants<T>(include_inactive)) return found;
  return Ref<T>();
}

template <class T>
std::vector<Ref<T>> World::FindAllInScene(bool include_inactive) const {
  std::vector<Ref<T>> found;
  for (const auto& root : roots_)
    for (auto& c : root->FindAllInDescendants<T>(include_inactive)) found.push_back(std::move(c));
  return found;
}

template <class S>
std::size_t World::ServiceSlot() noexcept {
  static const std::size_t slot = next_service_slot_.fetch_add(1, std::memory_order_relaxed);
  return slot;
}

template <class S>
S& World::Service() {
  if (S* found = FindService<S>()) return *found;
  auto service = std::make_shared<S>(*this);
  services_.emplace(std::type_index(typeid(S)), service);
  service_order_.push_back(service);
  const std::size_t slot = ServiceSlot<S>();
  if (service_slots_.size() <= slot) service_slots_.resize(slot + 1, nullptr);
  service_slots_[slot] = service.get();
  return *service;
}

template <class S>
S* World::FindService() const {
  const std::size_t slot = ServiceSlot<S>();
  return slot < service_slots_.size() ? static_cast<S*>(service_slots_[slot]) : nullptr;
}

}  // namespace engine
