#include "engine/World.h"

// Sections of this file:
//   --- the world        making and ending a world, the current world, logging a hook's error
//   --- entities         creating, finding and destroying entities and components
//   --- the frame        Step in frame order and its passes, deferred destroys, application notices,
//                        registered passes and the guard around every callback
//   --- routines         starting, stopping and advancing the routines components run

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/Log.h"

namespace engine {

// --- the world

namespace {

World* current_world = nullptr;

// Fixed steps one frame may run at most, whatever the settings: a tiny fixed step must not hang a frame.
constexpr int kMaxFixedStepsPerFrame = 100;

struct StepScope {
  explicit StepScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~StepScope() { flag_ = false; }
  bool& flag_;
};

}  // namespace

namespace internal {

void LogHookError(const Object& target, std::string_view hook, const std::exception_ptr& error) noexcept {
  try {
    Log::Error("Exception in " + target.TypeName() + "." + std::string(hook) + ": " + DescribeError(error));
  } catch (...) {
    // Logging must never take the frame down.
  }
}

}  // namespace internal

World::World() : previous_current_(current_world) { current_world = this; }

World::~World() {
  // Scene teardown: every entity gets its disable and destroy callbacks, then the services go.
  for (int round = 0; round < 8 && !roots_.empty(); ++round) {
    const auto roots = roots_;
    for (const auto& root : roots) DestroyEntityNow(root);
  }
  roots_.clear();
  // Templates never got callbacks, so they get none here either; they only die with the world.
  for (const auto& root : template_roots_) MarkDead(*root);
  template_roots_.clear();
  routines_.clear();
  components_.clear();
  pending_destroys_.clear();
  passes_.clear();
  // The services in reverse order of creation: the map's references go first, so that each pop is
  // the last owner, and a destroyed service no longer answers FindService from a later destructor.
  services_.clear();
  while (!service_order_.empty()) {
    void* const dying = service_order_.back().get();
    std::replace(service_slots_.begin(), service_slots_.end(), dying, static_cast<void*>(nullptr));
    service_order_.pop_back();
  }
  service_slots_.clear();
  if (current_world == this) current_world = previous_current_;
}

World& World::Current() {
  if (!current_world) throw InvalidOperationError("No engine world is running.");
  return *current_world;
}

World* World::CurrentOrNull() noexcept { return current_world; }


// --- entities

Ref<Entity> World::CreateEntity(std::string name, const Ref<Entity>& parent_ref) {
  const auto parent = parent_ref.Lock();
  if (!parent_ref.IsEmpty() && !parent) throw DestroyedObjectError("The parent has been destroyed.");
  auto entity = std::make_shared<Entity>(*this, std::move(name));
  if (parent) {
    if (&parent->GetWorld() != this) throw InvalidOperationError("The parent belongs to another world.");
    entity->template_ = parent->template_;
    parent->children_.push_back(entity);
    entity->parent_ = parent;
    entity->parent_raw_ = parent.get();
    entity->RefreshHierarchyActive();
  } else {
    roots_.push_back(entity);
  }
  return Ref<Entity>(entity);
}

Ref<Entity> World::CreateTemplate(std::string name) {
  auto entity = std::make_shared<Entity>(*this, std::move(name));
  entity->template_ = true;
  template_roots_.push_back(entity);
  return Ref<Entity>(entity);
}

std::vector<Ref<Entity>> World::TemplateRoots() const {
  std::vector<Ref<Entity>> result;
  result.reserve(template_roots_.size());
  for (const auto& root : template_roots_) result.emplace_back(root);
  return result;
}

std::vector<Ref<Entity>> World::RootEntities() const {
  std::vector<Ref<Entity>> result;
  result.reserve(roots_.size());
  for (const auto& root : roots_) result.emplace_back(root);
  return result;
}

Ref<Entity> World::Find(std::string_view path) const {
  const auto slash = path.find('/');
  const auto root_name = path.substr(0, slash);
  for (const auto& root : roots_) {
    if (root->IsDestroyed() || root->Name() != root_name) continue;
    if (slash == std::string_view::npos) return Ref<Entity>(root);
    if (auto found = root->Find(path.substr(slash + 1))) return found;
  }
  return Ref<Entity>();
}

void World::Destroy(const Ref<Object>& object_ref) {
  const auto object = object_ref.Lock();
  if (!object || object->destroy_pending_ || object->destroying_) return;
  object->destroy_pending_ = true;
  pending_destroys_.push_back(object_ref);
}

void World::DestroyNow(const Ref<Object>& object_ref) {
  const auto object = object_ref.Lock();
  if (!object) return;
  if (auto entity = std::dynamic_pointer_cast<Entity>(object)) {
    DestroyEntityNow(entity);
  } else if (auto component = std::dynamic_pointer_cast<Component>(object)) {
    DestroyComponentNow(component);
  } else {
    object->destroyed_ = true;
  }
  if (!in_step_) CompactComponents();
}

void World::RegisterComponent(const std::shared_ptr<Component>& component) {
  // What a finished scene load builds starts in the frame that built it, like the scene it joins.
  component->created_frame_ = in_scene_loads_ ? frame_ - 1 : frame_;
  components_.push_back(component);
}

void World::DestroyComponentNow(const std::shared_ptr<Component>& component) {
  if (component->destroyed_ || component->destroying_) return;
  component->destroying_ = true;
  const auto entity = component->entity_.lock();
  if (component->enabled_notified_) {
    component->enabled_notified_ = false;
    GuardHook(*component, "OnDisabled", [&] { component->OnDisabled(); });
  }
  if (!entity || !entity->template_) GuardHook(*component, "OnDestroyed", [&] { component->OnDestroyed(); });
  StopRoutines(*component);
  component->destroyed_ = true;
  if (entity) {
    auto& list = entity->components_;
    list.erase(std::remove(list.begin(), list.end(), component), list.end());
    ++list_shifts_;
  }
  const auto slot = std::find(components_.begin(), components_.end(), component);
  if (slot != components_.end()) {
    slot->reset();
    ++cleared_slots_;
  }
}

void World::DestroyEntityNow(const std::shared_ptr<Entity>& entity) {
  if (entity->destroyed_ || entity->destroying_) return;

  // Collect the subtree first: the callbacks below may change the hierarchy. Depth first in tree
  // order, with a stack of its own: a tree may be deeper than the machine stack.
  std::vector<std::shared_ptr<Entity>> entities;
  std::vector<std::shared_ptr<Component>> components;
  std::vector<std::shared_ptr<Entity>> pending{entity};
  while (!pending.empty()) {
    const auto e = std::move(pending.back());
    pending.pop_back();
    if (e->destroyed_ || e->destroying_) continue;
    e->destroying_ = true;
    entities.push_back(e);
    for (const auto& c : e->components_)
      if (!c->destroyed_ && !c->destroying_) components.push_back(c);
    pending.insert(pending.end(), e->children_.rbegin(), e->children_.rend());
  }

  for (const auto& c : components) {
    c->destroying_ = true;
    if (c->enabled_notified_) {
      c->enabled_notified_ = false;
      GuardHook(*c, "OnDisabled", [&] { c->OnDisabled(); });
    }
  }
  const bool in_template = entity->template_;  // a template subtree gets no callbacks
  for (const auto& c : components) {
    if (!in_template) GuardHook(*c, "OnDestroyed", [&] { c->OnDestroyed(); });
    StopRoutines(*c);
    c->destroyed_ = true;
    const auto slot = std::find(components_.begin(), components_.end(), c);
    if (slot != components_.end()) {
      slot->reset();
      ++cleared_slots_;
    }
  }
  for (const auto& e : entities) e->destroyed_ = true;

  auto& siblings = entity->parent_raw_ ? entity->parent_raw_->children_ : in_template ? template_roots_ : roots_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), entity), siblings.end());
  ++list_shifts_;
  entity->parent_.reset();
  entity->parent_raw_ = nullptr;
  entity->RefreshHierarchyActive();
}

void World::MarkDead(Entity& entity) noexcept {
  std::vector<Entity*> pending{&entity};
  while (!pending.empty()) {
    Entity* e = pending.back();
    pending.pop_back();
    e->destroyed_ = true;
    for (const auto& component : e->components_) component->destroyed_ = true;
    for (const auto& child : e->children_) pending.push_back(child.get());
  }
}

// --- the frame

void World::Step(float dt) {
  if (in_step_) throw InvalidOperationError("A frame cannot be stepped from inside a frame.");
  const StepScope scope(in_step_);
  ++frame_;
  time_.BeginFrame(dt);
  RunPhase(FramePhase::InputSample);
  {
    const StepScope loading(in_scene_loads_);
    RunPhase(FramePhase::SceneLoads);
  }
  RunFirstFrames();
  RunFixedSteps();
  RunPhase(FramePhase::UiEvents);
  ForEachLiveComponent([](Component& c) { GuardHook(c, "OnFrame", [&] { c.OnFrame(); }); });
  RunRoutines();
  RunPhase(FramePhase::Animation);
  ForEachLiveComponent([](Component& c) { GuardHook(c, "OnLateFrame", [&] { c.OnLateFrame(); }); });
  RunPhase(FramePhase::Audio);
  FlushDeferredDestroys();
  CompactComponents();
}

template <class F>
void World::ForEachSteppedComponent(bool started, F&& call) {
  // By index, re-reading the size: callbacks add components (they wait for the next frame, by their
  // creation stamp) and destroy them (their slots are cleared, not erased).
  for (std::size_t i = 0; i < components_.size(); ++i) {
    const Component* candidate = components_[i].get();  // tested without touching its count
    if (!candidate || candidate->started_ != started || candidate->created_frame_ >= frame_) continue;
    if (!candidate->ReceivesCallbacks()) continue;
    const auto component = components_[i];  // stays alive while its callback runs
    call(*component);
  }
}

template <class F>
void World::ForEachLiveComponent(F&& call) {
  ForEachSteppedComponent(true, std::forward<F>(call));
}

void World::RunFirstFrames() {
  ForEachSteppedComponent(false, [](Component& c) {
    c.started_ = true;
    GuardHook(c, "OnFirstFrame", [&] { c.OnFirstFrame(); });
  });
}

void World::RunFixedSteps() {
  fixed_accumulator_ += static_cast<double>(time_.FrameStep());
  for (int steps = 0; fixed_accumulator_ >= static_cast<double>(time_.FixedStep()); ++steps) {
    if (steps == kMaxFixedStepsPerFrame) {
      fixed_accumulator_ = 0.0;  // drop the backlog rather than stall the frame
      break;
    }
    time_.BeginFixedStep();
    ForEachLiveComponent([](Component& c) { GuardHook(c, "OnPhysicsStep", [&] { c.OnPhysicsStep(); }); });
    RunPhase(FramePhase::PhysicsSimulation);
    time_.EndFixedStep();
    fixed_accumulator_ -= static_cast<double>(time_.FixedStep());
  }
}

void World::RunPhase(FramePhase phase) {
  for (std::size_t i = 0; i < passes_.size(); ++i) {
    if (passes_[i].phase != phase) continue;
    const auto run = passes_[i].run;  // a pass may remove itself
    Guard("frame pass", run);
  }
}

void World::FlushDeferredDestroys() {
  // By index: destroy callbacks may queue more destroys, which are carried out in this flush too.
  for (std::size_t i = 0; i < pending_destroys_.size(); ++i) {
    const auto object = pending_destroys_[i].Lock();
    if (!object) continue;
    object->destroy_pending_ = false;
    DestroyNow(Ref<Object>(object));
  }
  pending_destroys_.clear();
}

void World::CompactComponents() {
  if (cleared_slots_ == 0) return;
  components_.erase(std::remove(components_.begin(), components_.end(), nullptr), components_.end());
  cleared_slots_ = 0;
}

void World::NotifyFocus(bool focused) {
  for (std::size_t i = 0; i < components_.size(); ++i) {
    const auto c = components_[i];
    if (c && c->ReceivesCallbacks()) GuardHook(*c, "OnFocus", [&] { c->OnFocus(focused); });
  }
}

void World::NotifyPause(bool paused) {
  for (std::size_t i = 0; i < components_.size(); ++i) {
    const auto c = components_[i];
    if (c && c->ReceivesCallbacks()) GuardHook(*c, "OnPause", [&] { c->OnPause(paused); });
  }
}

void World::NotifyQuit() {
  for (std::size_t i = 0; i < components_.size(); ++i) {
    const auto c = components_[i];
    if (c && c->ReceivesCallbacks()) GuardHook(*c, "OnQuit", [&] { c->OnQuit(); });
  }
}

World::PassId World::AddPass(FramePhase phase, std::function<void()> pass) {
  const PassId id = next_pass_id_++;
  passes_.push_back({id, phase, std::move(pass)});
  return id;
}

void World::RemovePass(PassId id) {
  passes_.erase(std::remove_if(passes_.begin(), passes_.end(), [id](const Pass& p) { return p.id == id; }),
                passes_.end());
}

void World::Guard(std::string_view what, const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    try {
      Log::Error("Exception in " + std::string(what) + ": " + DescribeError(std::current_exception()));
    } catch (...) {
    }
  }
}

// --- routines

RoutineHandle World::StartRoutine(Component& owner, Routine routine) {
  if (!routine) return RoutineHandle();
  if (owner.IsDestroyed() || !owner.EntityRef() || owner.GetEntity().IsTemplate() ||
      !owner.GetEntity().ActiveInTree()) {
    Log::Error("A routine was not started: the entity of " + owner.TypeName() + " is inactive.");
    return RoutineHandle();
  }
  auto state = std::make_shared<RoutineHandle::State>();
  state->owner = std::static_pointer_cast<Component>(owner.shared_from_this());
  state->stack.push_back(routine.AsRoutine());
  state->started_frame = frame_;
  routines_.push_back(state);
  AdvanceRoutine(*state);
  return RoutineHandle(state);
}

void World::StopRoutine(const RoutineHandle& handle) {
  if (const auto state = handle.state_.lock()) {
    state->finished = true;
    state->stack.clear();  // the step in progress keeps its own reference
    state->wait.reset();
  }
}

void World::StopRoutines(const Component& owner) {
  for (const auto& state : routines_) {
    if (state->owner.lock().get() != &owner) continue;
    state->finished = true;
    state->stack.clear();
    state->wait.reset();
  }
}

std::size_t World::RunningRoutineCount() const noexcept {
  return static_cast<std::size_t>(
      std::count_if(routines_.begin(), routines_.end(), [](const auto& s) { return !s->finished; }));
}

bool World::AdvanceRoutine(RoutineHandle::State& run) {
  const auto owner = run.owner.lock();
  try {
    while (!run.finished && !run.stack.empty()) {
      const auto top = run.stack.back();  // alive even if the routine stops itself
      const bool yielded = top->MoveNext();
      if (run.finished) break;
      if (!yielded) {
        run.stack.pop_back();
        continue;
      }
      YieldValue value = top->Current();
      if (value.IsRoutine()) {
        run.stack.push_back(value.Routine());
        continue;
      }
      run.wait = value.Wait();
      return true;
    }
  } catch (...) {
    if (owner)
      internal::LogHookError(*owner, "routine", std::current_exception());
    else
      Log::Error("Exception in a routine: " + DescribeError(std::current_exception()));
  }
  run.finished = true;
  run.stack.clear();
  run.wait.reset();
  return false;
}

void World::RunRoutines() {
  for (std::size_t i = 0; i < routines_.size(); ++i) {
    const auto run = routines_[i];
    if (run->finished || run->started_frame >= frame_) continue;
    const auto owner = run->owner.lock();
    if (!owner || owner->IsDestroyed() || !owner->EntityRef() || !owner->GetEntity().ActiveInTree()) {
      run->finished = true;
      run->stack.clear();
      run->wait.reset();
      continue;
    }
    if (run->wait) {
      bool keep_waiting = false;
      GuardHook(*owner, "routine wait", [&] { keep_waiting = run->wait->StillWaiting(); });
      if (keep_waiting) continue;
      run->wait.reset();
    }
    AdvanceRoutine(*run);
  }
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const auto& s) { return s->finished; }),
                  routines_.end());
}

}  // namespace engine
