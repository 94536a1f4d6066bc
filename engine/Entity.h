#pragma once
// A scene entity: a named node with an active flag, a layer, a parent, ordered children, a transform
// and components. Entities are made and destroyed through the World.
//
// An entity of a template tree (World::CreateTemplate) is outside the running scene: its components
// are never stepped and get no callbacks, and it cannot be moved into the scene; it is read like any
// entity and cloned into the scene (engine/Clone.h).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/Object.h"
#include "engine/Transform.h"

namespace engine {

class Component;
class World;

// Whether a component's type has OnEnabled / OnDisabled of its own (see Component).
enum class ActivationHooks : std::uint8_t { Unknown, None, Some };

class Entity final : public Object {
 public:
  static constexpr int kLayerCount = 32;

  Entity(World& world, std::string name);
  ~Entity() override;

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  [[nodiscard]] World& GetWorld() const noexcept { return *world_; }
  // Part of a template tree rather than of the running scene.
  [[nodiscard]] bool IsTemplate() const noexcept { return template_; }

  [[nodiscard]] bool SelfActive() const noexcept { return active_self_; }
  // Kept up to date on every activation and parent change, so the frame loop can ask it cheaply.
  [[nodiscard]] bool ActiveInTree() const noexcept { return active_in_tree_; }
  void SetSelfActive(bool active);

  [[nodiscard]] int Layer() const noexcept { return layer_; }
  // 0 to 31; anything else is an argument error.
  void SetLayer(int layer);
  void SetLayerOfTree(int layer);

  [[nodiscard]] Transform& GetTransform() noexcept { return transform_; }
  [[nodiscard]] const Transform& GetTransform() const noexcept { return transform_; }

  // --- hierarchy
  [[nodiscard]] Ref<Entity> Parent() const { return Ref<Entity>(parent_.lock()); }
  [[nodiscard]] Entity* ParentPointer() const noexcept { return parent_raw_; }
  [[nodiscard]] std::size_t ChildCount() const noexcept { return children_.size(); }
  // The child at `index`; out of range is an error.
  [[nodiscard]] Ref<Entity> Child(std::size_t index) const;
  [[nodiscard]] std::vector<Ref<Entity>> Children() const;
  // Moves under `parent` (none: to the root), as the last child. With `keep_world_pose` the world
  // position, rotation and scale stay as they were; otherwise the local pose does. An entity cannot
  // move between a template tree and the scene, nor become a root of its own when in a template.
  void SetParent(const Ref<Entity>& parent, bool keep_world_pose = true);
  [[nodiscard]] std::size_t IndexInParent() const;
  void MoveToIndex(std::size_t index);
  // A descendant by a '/'-separated path of names ("Panel/Button"), or none.
  [[nodiscard]] Ref<Entity> Find(std::string_view path) const;
  [[nodiscard]] bool IsDescendantOf(const Entity& ancestor) const;
  // The names from the root down, '/'-separated.
  [[nodiscard]] std::string Path() const;

  // --- components
  template <class T, class... Args>
  Ref<T> Add(Args&&... args);
  [[nodiscard]] const std::vector<std::shared_ptr<Component>>& Components() const noexcept { return components_; }

  template <class T>
  [[nodiscard]] Ref<T> FindComponent() const;
  template <class T>
  [[nodiscard]] std::vector<Ref<T>> FindComponents() const;
  // This entity first, then its ancestors. By default only active entities are searched.
  template <class T>
  [[nodiscard]] Ref<T> FindInAncestors(bool include_inactive = false) const;
  // This entity first, then its descendants depth first. By default only active entities.
  template <class T>
  [[nodiscard]] Ref<T> FindInDescendants(bool include_inactive = false) const;
  template <class T>
  [[nodiscard]] std::vector<Ref<T>> FindAllInDescendants(bool include_inactive = false) const;

 private:
  friend class CloneContext;
  friend class World;
  friend class Component;

  void AttachComponent(const std::shared_ptr<Component>& component);
  // Sends OnEnabled / OnDisabled to every component of this subtree whose state changed, in tree
  // order. A subtree that is inactive and holds no component that heard OnEnabled has nothing to
  // report: the walk passes it by. Returns whether it ran a hook (user code that may have changed
  // anything).
  bool SyncEnabledStates();
  // Recomputes the cached hierarchy activity of this subtree from the parent's, whatever it held
  // (a tree that has just joined the scene).
  void RefreshHierarchyActive() noexcept;
  // The same after a change of this entity's own flag or parent, where the rest of the tree is up to
  // date: a child whose activity stays as it was keeps its subtree's too.
  void UpdateHierarchyActive() noexcept;
  // A component of this subtree heard OnEnabled: this entity and its ancestors may hold one. Once an
  // entity is marked so are its ancestors, so the climb stops at the first marked one.
  void MarkNotifiedBelow() noexcept {
    for (Entity* e = this; e && !e->notified_below_; e = e->parent_raw_) e->notified_below_ = true;
  }
  // Nothing in this subtree has anything to report to a walk: it is out of the hierarchy and no
  // component of it has heard OnEnabled without OnDisabled since.
  [[nodiscard]] bool Silent() const noexcept { return !active_in_tree_ && !notified_below_; }
  template <class F>
  void VisitSubtree(bool include_inactive, F&& visit) const;
  // Whether components of a type added here have OnEnabled / OnDisabled of their own; unknown types
  // (never added through Add) are taken to have them.
  static void RecordActivationHooks(const std::type_info& type, bool has_hooks);
  [[nodiscard]] static bool TypeHasActivationHooks(const std::type_info& type);
  // T overrides neither OnEnabled nor OnDisabled (the base's do nothing). False also when that
  // cannot be told from here, so a type is only ever taken for quiet when it is.
  template <class T>
  static constexpr bool KeepsBaseActivationHooks() noexcept {
    return requires {
      requires std::is_same_v<decltype(&T::OnEnabled), void (Component::*)()>;
      requires std::is_same_v<decltype(&T::OnDisabled), void (Component::*)()>;
    };
  }

  World* world_;  // the world outlives its entities
  std::string name_;
  bool active_self_ = true;
  bool active_in_tree_ = true;  // active_self_ of this entity and of every ancestor
  bool template_ = false;
  // Some component of this subtree may have heard OnEnabled and not OnDisabled since. Never false
  // while one has (set along the ancestors as it happens); cleared by a walk that finds none.
  bool notified_below_ = false;
  int layer_ = 0;
  std::weak_ptr<Entity> parent_;
  Entity* parent_raw_ = nullptr;  // mirrors parent_ for cheap walks; cleared with it
  std::vector<std::shared_ptr<Entity>> children_;
  std::vector<std::shared_ptr<Component>> components_;
  Transform transform_;
};

// --- templates

template <class T, class... Args>
Ref<T> Entity::Add(Args&&... args) {
  static_assert(std::is_base_of_v<Component, T>, "Add needs a Component");
  auto component = std::make_shared<T>(std::forward<Args>(args)...);
  // Once per type: what a copy of it (engine/Clone.h) finds out later.
  [[maybe_unused]] static const bool recorded = (RecordActivationHooks(typeid(T), !KeepsBaseActivationHooks<T>()), true);
  component->activation_hooks_ = KeepsBaseActivationHooks<T>() ? ActivationHooks::None : ActivationHooks::Some;
  AttachComponent(component);
  return Ref<T>(component);
}

// Component is incomplete here (Component.h includes this header): the templates reach its members
// only through T, which derives from it, so they compile where T is complete.
template <class T>
Ref<T> Entity::FindComponent() const {
  for (const auto& c : components_)
    if (auto typed = std::dynamic_pointer_cast<T>(c); typed && !typed->IsDestroyed()) return Ref<T>(typed);
  return Ref<T>();
}

template <class T>
std::vector<Ref<T>> Entity::FindComponents() const {
  std::vector<Ref<T>> found;
  for (const auto& c : components_)
    if (auto typed = std::dynamic_pointer_cast<T>(c); typed && !typed->IsDestroyed()) found.emplace_back(typed);
  return found;
}

template <class F>
void Entity::VisitSubtree(bool include_inactive, F&& visit) const {
  if (!include_inactive && !active_self_) return;
  visit(*this);
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->VisitSubtree(include_inactive, visit);
}

template <class T>
Ref<T> Entity::FindInAncestors(bool include_inactive) const {
  for (const Entity* e = this; e; e = e->parent_raw_) {
    if (!include_inactive && !e->ActiveInTree()) continue;
    if (auto found = e->FindComponent<T>()) return found;
  }
  return Ref<T>();
}

template <class T>
Ref<T> Entity::FindInDescendants(bool include_inactive) const {
  if (!include_inactive && !ActiveInTree()) return Ref<T>();
  Ref<T> result;
  VisitSubtree(include_inactive, [&](const Entity& e) {
    if (!result) result = e.FindComponent<T>();
  });
  return result;
}

template <class T>
std::vector<Ref<T>> Entity::FindAllInDescendants(bool include_inactive) const {
  std::vector<Ref<T>> found;
  if (!include_inactive && !ActiveInTree()) return found;
  VisitSubtree(include_inactive, [&](const Entity& e) {
    for (auto& c : e.FindComponents<T>()) found.push_back(std::move(c));
  });
  return found;
}

}  // namespace engine
