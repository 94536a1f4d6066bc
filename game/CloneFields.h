#pragma once
// Clone hooks for the game's components from one list of their scene fields. A component lists the
// fields a clone copies once, as `auto Fields() { return std::tie(m_A, m_B, ...); }`; its clone hook
// copies them all, and its remap hook points every engine reference among them (in lists and in
// records too, through RemapField overloads found next to the record) into the cloned tree.

#include <memory>
#include <tuple>
#include <vector>

#include "engine/Clone.h"
#include "engine/Component.h"

namespace game {

// Values that are no references stay as they are.
template <class T>
void RemapField(const engine::CloneContext& /*context*/, T& /*field*/) {}
template <class T>
void RemapField(const engine::CloneContext& context, engine::Ref<T>& field) {
  context.Remap(field);
}
template <class T>
void RemapField(const engine::CloneContext& context, std::vector<T>& fields) {
  for (auto& field : fields) RemapField(context, field);
}

// A new component of the source's class with the source's listed fields.
template <class C>
[[nodiscard]] std::shared_ptr<engine::Component> CloneFields(const C& source) {
  auto copy = std::make_shared<C>();
  copy->Fields() = const_cast<C&>(source).Fields();
  return copy;
}

template <class C>
void RemapFields(C& component, const engine::CloneContext& context) {
  std::apply([&](auto&... field) { (RemapField(context, field), ...); }, component.Fields());
}

}  // namespace game
