#include "engine/Component.h"

#include "engine/World.h"

namespace engine {

bool RoutineHandle::IsRunning() const noexcept {
  const auto state = state_.lock();
  return state && !state->finished;
}

Component::Component() = default;

Component::~Component() = default;

Entity& Component::GetEntity() const {
  const auto entity = entity_.lock();
  if (!entity) throw MissingReferenceError("The component is not on an entity.");
  return *entity;  // owned by the world's hierarchy for as long as it is alive
}

Ref<Entity> Component::EntityRef() const { return Ref<Entity>(entity_.lock()); }

Transform& Component::GetTransform() const { return GetEntity().GetTransform(); }

World& Component::GetWorld() const {
  if (!world_) throw MissingReferenceError("The component is not on an entity.");
  return *world_;
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  SyncEnabledState();
}

bool Component::ReceivesCallbacks() const {
  if (!enabled_ || IsDestroyed() || !entity_raw_) return false;
  return !entity_raw_->IsTemplate() && entity_raw_->ActiveInTree();
}

void Component::SyncEnabledState() {
  if (destroying_) return;
  const bool should = ReceivesCallbacks();
  if (should == enabled_notified_) return;
  enabled_notified_ = should;
  if (should)
    World::GuardHook(*this, "OnEnabled", [this] { OnEnabled(); });
  else
    World::GuardHook(*this, "OnDisabled", [this] { OnDisabled(); });
}

RoutineHandle Component::StartRoutine(Routine routine) { return GetWorld().StartRoutine(*this, std::move(routine)); }

void Component::StopRoutine(const RoutineHandle& handle) {
  if (world_) world_->StopRoutine(handle);
}

}  // namespace engine
