#include "engine/Clone.h"

#include <typeinfo>
#include <vector>

#include "engine/World.h"

namespace engine {

std::shared_ptr<Object> CloneContext::CopyOf(const Object* original) const {
  const auto it = copies_.find(original);
  return it == copies_.end() ? nullptr : it->second;
}

std::shared_ptr<Entity> CloneContext::Run(const Entity& source, const Ref<Entity>& parent_ref) {
  const auto parent = parent_ref.IsEmpty() ? nullptr : parent_ref.Get();
  if (source.IsDestroyed()) throw DestroyedObjectError("The entity to clone has been destroyed.");
  World& world = parent ? parent->GetWorld() : source.GetWorld();

  // Everything is built detached and silent first, so a component that cannot be cloned stops the
  // clone before the scene sees any of it.
  auto root = CopySubtree(source, world);
  for (const auto& [entity, component] : components_) {
    component->entity_ = entity;
    component->entity_raw_ = entity.get();
    component->world_ = &world;
    entity->components_.push_back(component);
  }
  for (const auto& pending : components_) pending.component->OnRemapReferences(*this);
  JoinScene(root, parent, world);
  return root;
}

std::shared_ptr<Entity> CloneContext::CopySubtree(const Entity& source, World& world) {
  // Depth first, parents before children, with a stack of its own: a tree built at run time may be
  // deeper than the machine stack. Children are pushed last first, so they come off in their order
  // and the copies keep the tree order of the recursive walk.
  struct Pending {
    const Entity* source;
    std::shared_ptr<Entity> parent;  // the copy of its parent; null for the root
  };
  std::vector<Pending> pending{{&source, nullptr}};
  std::shared_ptr<Entity> root;
  while (!pending.empty()) {
    const auto [original, parent] = std::move(pending.back());
    pending.pop_back();
    auto copy = CopyEntity(*original, world);
    if (parent) {
      copy->parent_ = parent;
      copy->parent_raw_ = parent.get();
      parent->children_.push_back(copy);
    } else {
      root = copy;
    }
    for (auto child = original->children_.rbegin(); child != original->children_.rend(); ++child)
      if (!(*child)->IsDestroyed()) pending.push_back({child->get(), copy});
  }
  return root;
}

std::shared_ptr<Entity> CloneContext::CopyEntity(const Entity& source, World& world) {
  auto copy = std::make_shared<Entity>(world, source.Name());
  copy->template_ = true;  // silent until the whole tree joins the scene
  copy->active_self_ = source.active_self_;
  copy->layer_ = source.layer_;
  auto& transform = copy->GetTransform();
  transform.SetLocalPosition(source.GetTransform().LocalPosition());
  transform.SetLocalRotation(source.GetTransform().LocalRotation());
  transform.SetLocalScale(source.GetTransform().LocalScale());
  copies_.emplace(&source, copy);
  entities_.push_back(copy);

  for (const auto& original : source.components_) {
    if (original->IsDestroyed()) continue;
    auto component = original->OnClone();
    if (!component) throw NotSupportedError(original->TypeName() + " cannot be cloned.");
    const Component& made = *component;
    if (typeid(made) != typeid(*original))
      throw NotSupportedError(original->TypeName() + " cannot be cloned: its clone hook makes a " +
                              component->TypeName() + ".");
    component->enabled_ = original->enabled_;
    copies_.emplace(original.get(), component);
    components_.push_back({copy, component});
  }
  return copy;
}

void CloneContext::JoinScene(const std::shared_ptr<Entity>& root, const std::shared_ptr<Entity>& parent, World& world) {
  if (parent) {
    root->parent_ = parent;
    root->parent_raw_ = parent.get();
    parent->children_.push_back(root);
  } else {
    world.roots_.push_back(root);
  }
  root->RefreshHierarchyActive();
  if (parent && parent->template_) return;  // a copy inside a template stays a silent part of it

  for (const auto& entity : entities_) entity->template_ = false;
  for (const auto& pending : components_) world.RegisterComponent(pending.component);
  for (const auto& pending : components_) {
    const auto& component = pending.component;
    if (component->IsDestroyed()) continue;  // an earlier hook destroyed it
    World::GuardHook(*component, "OnCreated", [&] { component->OnCreated(); });
  }
  if (!root->IsDestroyed()) root->SyncEnabledStates();
}

Ref<Entity> Clone(const Ref<Entity>& source, const Ref<Entity>& parent) {
  const auto original = source.Get();
  CloneContext context;
  return Ref<Entity>(context.Run(*original, parent));
}

Ref<Component> CloneComponent(const Ref<Component>& source, const Ref<Entity>& parent) {
  const auto original = source.Get();
  const auto entity = original->EntityRef().Get();
  CloneContext context;
  context.Run(*entity, parent);
  return Ref<Component>(std::static_pointer_cast<Component>(context.CopyOf(original.get())));
}

}  // namespace engine
