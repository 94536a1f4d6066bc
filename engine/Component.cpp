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
  // The frame loop's rule (see entity_raw_): an entity outlives each of its components that is not
  // destroyed, so only a destroyed one needs to ask whether its entity is still there.
  if (entity_raw_ && !IsDestroyed()) return *entity_raw_;
  const auto entity = entity_.lock();
  if (!entity) throw DestroyedObjectError("The component is not on an entity.");
  return *entity;  // owned by the world's hierarchy for as long as it is alive
}

Ref<Entity> Component::EntityRef() const { return Ref<Entity>(entity_.lock()); }

Transform& Component::GetTransform() const { return GetEntity().GetTransform(); }

World& Component::GetWorld() const {
  if (!world_) throw DestroyedObjectError("The component is not on an entity.");
  return *world_;
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  SyncEnabledState();
}

bool Component::RecordEnabledChange() {
  enabled_notified_ = !enabled_notified_;
  if (enabled_notified_) entity_raw_->MarkNotifiedBelow();  // set: it receives callbacks, so it is on an entity
  if (activation_hooks_ == ActivationHooks::Unknown && !enabled_notified_)
    activation_hooks_ = Entity::TypeHasActivationHooks(typeid(*this)) ? ActivationHooks::Some : ActivationHooks::None;
  if (activation_hooks_ == ActivationHooks::None) return false;  // the base's hooks do nothing
  if (enabled_notified_)
    World::GuardHook(*this, "OnEnabled", [this] { OnEnabled(); });
  else
    World::GuardHook(*this, "OnDisabled", [this] { OnDisabled(); });
  return true;
}

RoutineHandle Component::StartRoutine(Routine routine) { return GetWorld().StartRoutine(*this, std::move(routine)); }

void Component::StopRoutine(const RoutineHandle& handle) {
  if (world_) world_->StopRoutine(handle);
}

}  // namespace engine
