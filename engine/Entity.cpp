#include "engine/Entity.h"

#include <algorithm>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "engine/Component.h"
#include "engine/World.h"

namespace engine {

namespace {

struct ActivationHookTable {
  std::mutex mutex;
  std::unordered_map<std::type_index, bool> has_hooks;
};

ActivationHookTable& HookTable() {
  static ActivationHookTable table;
  return table;
}

}  // namespace

void Entity::RecordActivationHooks(const std::type_info& type, bool has_hooks) {
  auto& table = HookTable();
  const std::lock_guard lock(table.mutex);
  table.has_hooks.emplace(std::type_index(type), has_hooks);
}

bool Entity::TypeHasActivationHooks(const std::type_info& type) {
  auto& table = HookTable();
  const std::lock_guard lock(table.mutex);
  const auto it = table.has_hooks.find(std::type_index(type));
  return it == table.has_hooks.end() || it->second;
}

Entity::Entity(World& world, std::string name) : world_(&world), name_(std::move(name)), transform_(*this) {}

Entity::~Entity() {
  // Each entity owns its children: left to the members' destructors, a deep chain would end in one
  // destructor call inside another per level, down the machine stack. The children that only this
  // entity owns are taken apart here instead, one level after another; each then dies childless.
  std::vector<std::shared_ptr<Entity>> orphans;
  const auto adopt = [&orphans](std::vector<std::shared_ptr<Entity>>& children) {
    for (auto& child : children)
      if (child.use_count() == 1) orphans.push_back(std::move(child));
    children.clear();
  };
  adopt(children_);
  while (!orphans.empty()) {
    const auto last = std::move(orphans.back());
    orphans.pop_back();
    adopt(last->children_);
  }
}

void Entity::RefreshHierarchyActive() noexcept {
  // Parents before children, with a stack of its own: a subtree may be deeper than the machine
  // stack.
  std::vector<Entity*> pending{this};
  while (!pending.empty()) {
    Entity* e = pending.back();
    pending.pop_back();
    e->active_in_tree_ = e->active_self_ && (!e->parent_raw_ || e->parent_raw_->active_in_tree_);
    for (const auto& child : e->children_) pending.push_back(child.get());
  }
}

void Entity::UpdateHierarchyActive() noexcept {
  // With a stack of its own, as RefreshHierarchyActive: only children whose activity changes are
  // visited.
  std::vector<Entity*> pending{this};
  while (!pending.empty()) {
    Entity* e = pending.back();
    pending.pop_back();
    e->active_in_tree_ = e->active_self_ && (!e->parent_raw_ || e->parent_raw_->active_in_tree_);
    for (const auto& child : e->children_)
      if (child->active_in_tree_ != (child->active_self_ && e->active_in_tree_)) pending.push_back(child.get());
  }
}

void Entity::SetSelfActive(bool active) {
  if (active_self_ == active) return;
  active_self_ = active;
  UpdateHierarchyActive();
  SyncEnabledStates();
}

void Entity::SetLayer(int layer) {
  if (layer < 0 || layer >= kLayerCount) throw ArgumentOutOfRangeError("A layer must be between 0 and 31.");
  layer_ = layer;
}

void Entity::SetLayerOfTree(int layer) {
  SetLayer(layer);  // checks the layer once, before anything changes
  // With a stack of its own, as RefreshHierarchyActive: a tree may be deeper than the machine stack.
  std::vector<Entity*> pending{this};
  while (!pending.empty()) {
    Entity* e = pending.back();
    pending.pop_back();
    e->layer_ = layer;
    for (const auto& child : e->children_) pending.push_back(child.get());
  }
}

Ref<Entity> Entity::Child(std::size_t index) const {
  if (index >= children_.size()) throw ArgumentOutOfRangeError("Child index out of range.");
  return Ref<Entity>(children_[index]);
}

std::vector<Ref<Entity>> Entity::Children() const {
  std::vector<Ref<Entity>> result;
  result.reserve(children_.size());
  for (const auto& child : children_) result.emplace_back(child);
  return result;
}

bool Entity::IsDescendantOf(const Entity& ancestor) const {
  for (const Entity* e = this; e; e = e->parent_raw_)
    if (e == &ancestor) return true;
  return false;
}

void Entity::SetParent(const Ref<Entity>& parent_ref, bool keep_world_pose) {
  const auto parent = parent_ref.Lock();
  if (!parent_ref.IsEmpty() && !parent) throw DestroyedObjectError("The new parent has been destroyed.");
  if (parent && parent->IsDescendantOf(*this)) throw InvalidOperationError("An entity cannot be parented under itself or its descendants.");
  if (parent && &parent->GetWorld() != world_) throw InvalidOperationError("An entity cannot move to another world.");
  if (template_ && !parent) throw InvalidOperationError("An entity of a template cannot become a root of its own.");
  if (parent && parent->template_ != template_)
    throw InvalidOperationError("An entity cannot move between a template and the scene; clone the template instead.");
  if (parent.get() == parent_raw_) return;

  const Vector3 position = transform_.Position();
  const Quaternion rotation = transform_.Rotation();
  const Vector3 scale = transform_.WorldScale();

  auto self = std::static_pointer_cast<Entity>(shared_from_this());
  auto& old_siblings = parent_raw_ ? parent_raw_->children_ : world_->roots_;
  old_siblings.erase(std::remove(old_siblings.begin(), old_siblings.end(), self), old_siblings.end());
  ++world_->list_shifts_;
  auto& new_siblings = parent ? parent->children_ : world_->roots_;
  new_siblings.push_back(self);
  parent_ = parent;
  parent_raw_ = parent.get();
  if (notified_below_ && parent_raw_) parent_raw_->MarkNotifiedBelow();
  UpdateHierarchyActive();

  if (keep_world_pose) {
    transform_.SetPosition(position);
    transform_.SetRotation(rotation);
    const Vector3 parent_scale = parent ? parent->transform_.WorldScale() : Vector3::One();
    auto divide = [](float value, float by) { return by == 0.0f ? value : value / by; };
    transform_.SetLocalScale(
        Vector3{divide(scale.x, parent_scale.x), divide(scale.y, parent_scale.y), divide(scale.z, parent_scale.z)});
  }
  SyncEnabledStates();
}

std::size_t Entity::IndexInParent() const {
  const auto& siblings = parent_raw_ ? parent_raw_->children_ : world_->roots_;
  for (std::size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == this) return i;
  return 0;
}

void Entity::MoveToIndex(std::size_t index) {
  auto& siblings = parent_raw_ ? parent_raw_->children_ : world_->roots_;
  const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& e) { return e.get() == this; });
  if (it == siblings.end()) return;
  auto self = *it;
  siblings.erase(it);
  ++world_->list_shifts_;
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(std::min(index, siblings.size())), std::move(self));
}

Ref<Entity> Entity::Find(std::string_view path) const {
  const Entity* current = this;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    const Entity* next = nullptr;
    for (const auto& child : current->children_)
      if (!child->IsDestroyed() && child->name_ == name) {
        next = child.get();
        break;
      }
    if (!next) return Ref<Entity>();
    current = next;
  }
  if (current == this) return Ref<Entity>();
  return RefTo(const_cast<Entity*>(current));
}

std::string Entity::Path() const {
  std::string path = name_;
  for (const Entity* e = parent_raw_; e; e = e->parent_raw_) path = e->name_ + "/" + path;
  return path;
}

void Entity::AttachComponent(const std::shared_ptr<Component>& component) {
  if (IsDestroyed()) throw DestroyedObjectError("Cannot add a component to a destroyed entity.");
  // Its destroy callbacks are running: a component added now would outlive it.
  if (destroying_) throw DestroyedObjectError("Cannot add a component to an entity that is being destroyed.");
  component->entity_ = std::static_pointer_cast<Entity>(shared_from_this());
  component->entity_raw_ = this;
  component->world_ = world_;
  components_.push_back(component);
  if (template_) return;  // template components are not part of the scene: no registration, no callbacks
  world_->RegisterComponent(component);
  World::GuardHook(*component, "OnCreated", [&] { component->OnCreated(); });
  component->SyncEnabledState();
}

bool Entity::SyncEnabledStates() {
  if (Silent()) return false;
  // Index loops: a hook may add components or children. What a hook is about to be called on is
  // held for the call, since the hook may destroy it; the rest is only looked at.
  //
  // Until a hook runs, nothing but this walk changes the tree: whether an entity lets its
  // components hear the engine is read once, and whether anything below heard OnEnabled is tallied
  // on the way. After a hook both are read afresh. A hook may also take a component or child out of
  // the list being walked, or move one, so that the index would step over the next: the loop then
  // starts that list over (what is already in step calls nothing), keeping tree order.
  //
  // Parents before children, depth first, with a stack of its own: a subtree may be deeper than the
  // machine stack. Each entry is one entity's walk, paused at the child it went down into.
  struct Walk {
    std::shared_ptr<Entity> held;  // the child being walked, held for its hooks; none for this one
    Entity* entity = nullptr;
    std::size_t next_child = 0;
    bool hooks_ran = false;
    bool notified = false;
    std::uint64_t shifts = 0;
  };
  std::vector<Walk> walks;
  // Starts an entity's walk: its components, then its children from the first.
  const auto begin = [&walks](Entity& e, std::shared_ptr<Entity> held) {
    Walk walk{std::move(held), &e, 0, false, false, e.world_->list_shifts_};
    bool live = !e.template_ && e.active_in_tree_;
    for (std::size_t i = 0; i < e.components_.size(); ++i) {
      Component& candidate = *e.components_[i];
      const bool hears = live && candidate.enabled_ && !candidate.destroyed_;  // ReceivesCallbacks, on this entity
      if (hears == candidate.enabled_notified_ || candidate.destroying_) {
        walk.notified = walk.notified || candidate.enabled_notified_;
        continue;
      }
      if (candidate.activation_hooks_ == ActivationHooks::None) {
        // The base's hooks do nothing: only the change is recorded.
        candidate.enabled_notified_ = hears;
        if (hears) e.MarkNotifiedBelow();
        walk.notified = walk.notified || hears;
        continue;
      }
      const auto component = e.components_[i];
      walk.hooks_ran = component->RecordEnabledChange() || walk.hooks_ran;
      if (walk.hooks_ran) live = !e.template_ && e.active_in_tree_;
      if (walk.shifts != e.world_->list_shifts_) {
        walk.shifts = e.world_->list_shifts_;
        i = static_cast<std::size_t>(-1);  // the loop's ++i makes it 0
      }
    }
    walks.push_back(std::move(walk));
  };
  begin(*this, nullptr);
  for (;;) {
    Walk& walk = walks.back();
    Entity& e = *walk.entity;
    if (walk.next_child < e.children_.size()) {
      const std::size_t i = walk.next_child++;
      if (e.children_[i]->Silent()) continue;  // nothing below it heard OnEnabled either
      auto child = e.children_[i];
      Entity& next = *child;
      begin(next, std::move(child));  // `walk` is not used after this
      continue;
    }
    // The entity's walk is done; its parent's goes on after the child it went down into.
    if (walk.hooks_ran) {
      walk.notified = false;
      for (const auto& component : e.components_) walk.notified = walk.notified || component->enabled_notified_;
      for (const auto& child : e.children_) walk.notified = walk.notified || child->notified_below_;
    }
    e.notified_below_ = walk.notified;
    const bool hooks_ran = walk.hooks_ran;
    walks.pop_back();
    if (walks.empty()) return hooks_ran;
    Walk& parent = walks.back();
    parent.hooks_ran = hooks_ran || parent.hooks_ran;
    parent.notified = parent.notified || e.notified_below_;
    if (parent.shifts != parent.entity->world_->list_shifts_) {
      parent.shifts = parent.entity->world_->list_shifts_;
      parent.next_child = 0;
    }
  }
}

}  // namespace engine
