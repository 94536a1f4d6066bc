#pragma once
// Cloning entity trees, templates above all (World::CreateTemplate).
//
// A clone copies every live entity of the source subtree (name, active flag, layer, local pose, order
// of children) and every component, through the component's own clone hook (Component::OnClone).
// References that the copied components hold to entities or components inside the source tree are
// then pointed at their copies; references to anything outside the tree stay as they are.
//
// The copy joins the scene like any new entity: once every reference is remapped, each component
// gets OnCreated (in tree order, depth first), then OnEnabled where it is active and enabled, and its
// first frame in the next frame. A copy made under a template parent stays in that template, silent.
// When some component of the tree cannot be cloned, the clone fails before anything is made.

#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Entity.h"
#include "engine/Object.h"

namespace engine {

class CloneContext {
 public:
  CloneContext(const CloneContext&) = delete;
  CloneContext& operator=(const CloneContext&) = delete;

  // The copy of what `reference` names when that is inside the cloned tree; otherwise the reference
  // itself (outside objects, dead and empty handles).
  template <class T>
  [[nodiscard]] Ref<T> Map(const Ref<T>& reference) const;
  template <class T>
  void Remap(Ref<T>& reference) const {
    reference = Map(reference);
  }
  template <class T>
  void Remap(std::vector<Ref<T>>& references) const {
    for (auto& reference : references) reference = Map(reference);
  }

 private:
  friend Ref<Entity> Clone(const Ref<Entity>& source, const Ref<Entity>& parent);
  friend Ref<Component> CloneComponent(const Ref<Component>& source, const Ref<Entity>& parent);

  struct PendingComponent {
    std::shared_ptr<Entity> entity;
    std::shared_ptr<Component> component;
  };

  CloneContext() = default;
  std::shared_ptr<Entity> Run(const Entity& source, const Ref<Entity>& parent);
  std::shared_ptr<Entity> CopySubtree(const Entity& source, World& world);
  // One entity and its components, detached.
  std::shared_ptr<Entity> CopyEntity(const Entity& source, World& world);
  void JoinScene(const std::shared_ptr<Entity>& root, const std::shared_ptr<Entity>& parent, World& world);
  [[nodiscard]] std::shared_ptr<Object> CopyOf(const Object* original) const;

  std::unordered_map<const Object*, std::shared_ptr<Object>> copies_;
  std::vector<std::shared_ptr<Entity>> entities_;     // tree order
  std::vector<PendingComponent> components_;          // tree order
};

// Clones the entity `source` names, with its subtree, under `parent` (none: a new scene root). The
// copy's local pose is the source's, now relative to `parent`. An empty or dead source or parent is
// a null or missing reference error.
Ref<Entity> Clone(const Ref<Entity>& source, const Ref<Entity>& parent = nullptr);
// Clones the entity of the component `source` names and returns the copy of that component.
Ref<Component> CloneComponent(const Ref<Component>& source, const Ref<Entity>& parent = nullptr);

template <class T>
  requires(std::is_base_of_v<Component, T>)
Ref<T> Clone(const Ref<T>& source, const Ref<Entity>& parent = nullptr) {
  return CloneComponent(Ref<Component>(source), parent).template As<T>();
}

// --- templates

template <class T>
Ref<T> CloneContext::Map(const Ref<T>& reference) const {
  const auto owner = reference.Owner();
  if (!owner) return reference;
  auto copy = CopyOf(owner.get());
  if (!copy) return reference;
  return Ref<T>(std::dynamic_pointer_cast<T>(std::move(copy)));
}

}  // namespace engine
