#pragma once
// The engine's hooks around saving and loading serialised records, and the one walk that finds the
// hooked records an asset holds.
//
// A record opts in by deriving from RecordHooks. The engine runs BeforeSave on every hooked record
// of an asset just before it writes the asset out, and AfterLoad on every hooked record of an asset
// just after its fields were read, before the load reports done: for data-asset files, for clones
// and for whatever else loads serialised content (asset bundles call RunAfterLoadHooks too). Hooks
// run on the main thread. A hook that throws is written to the engine log; the other hooks and the
// load or save go on.
//
// Which records an asset holds, in document order (the order their fields are saved in): the asset
// itself, then, field by field, the records its serialised fields hold (a class or a value record,
// and the items of lists and arrays), each followed by the records it holds in turn. The walk
// follows the fields the classes registered with the run-time type facility (TypeDeclaration); a
// nested record is seen as hooked when its class was registered with RecordHooks among its bases
// (the asset itself is tested in C++). It does not follow engine-object references, transient or
// static fields, nor other data assets that are shared by path (those run their own hooks when they
// load); a data asset written in place is part of its holder and is followed. A record met twice is
// hooked once.

#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>

#include "engine/Entity.h"
#include "engine/types/HeldObjects.h"

namespace engine {

class RecordHooks {
 public:
  virtual ~RecordHooks() = default;
  // Just before the record's fields are saved.
  virtual void BeforeSave() {}
  // Just after the record's fields were loaded (the records it holds are loaded too).
  virtual void AfterLoad() {}
};

// Runs the hooks of every hooked record `root` holds, in document order; `where` names the asset
// in the log line of a hook that throws. `root_hooks` is the root's own hooks when the caller knows
// them (null: found through the registry like the nested records'). Returns how many hooks ran,
// thrown ones included.
std::size_t RunAfterLoadHooks(const HeldObject& root, RecordHooks* root_hooks, std::string_view where);
std::size_t RunBeforeSaveHooks(const HeldObject& root, RecordHooks* root_hooks, std::string_view where);

namespace internal {
template <class T>
RecordHooks* HooksOf(T* object) {
  if constexpr (std::is_polymorphic_v<T>) return dynamic_cast<RecordHooks*>(object);
  else return nullptr;
}
}  // namespace internal

// The same for an object the caller holds.
template <class T>
std::size_t RunAfterLoadHooks(const std::shared_ptr<T>& root, std::string_view where) {
  if (!root) return 0;
  return RunAfterLoadHooks(HeldObjectOf(root), internal::HooksOf(const_cast<std::remove_const_t<T>*>(root.get())), where);
}
template <class T>
std::size_t RunBeforeSaveHooks(const std::shared_ptr<T>& root, std::string_view where) {
  if (!root) return 0;
  return RunBeforeSaveHooks(HeldObjectOf(root), internal::HooksOf(const_cast<std::remove_const_t<T>*>(root.get())), where);
}

// The hooks of every hooked record that the components of an entity tree hold (each component
// walked as a root, in tree order: an entity's components, then its children's, depth first;
// inactive entities included): for an entity tree loaded as a template, or before and after one is
// copied. An empty or destroyed root runs nothing. Returns how many hooks ran.
std::size_t RunAfterLoadHooksOfTree(const Ref<Entity>& root, std::string_view where);
std::size_t RunBeforeSaveHooksOfTree(const Ref<Entity>& root, std::string_view where);

namespace internal {
// The objects `root` holds in document order (the root first), each handed to `visit` once; a
// data asset shared by path is not entered unless it is the root.
class RecordVisitor {
 public:
  virtual void Visit(const HeldObject& record) = 0;

 protected:
  ~RecordVisitor() = default;
};
void VisitRecords(const HeldObject& root, RecordVisitor& visitor);
}  // namespace internal

}  // namespace engine
