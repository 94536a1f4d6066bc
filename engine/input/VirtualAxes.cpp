/*
 * Maps names to shared axis objects, so a value a control sets on its own object is what readers
 * get by name.
 */
#include "engine/input/VirtualAxes.h"

#include "engine/Errors.h"

namespace engine {

VirtualAxes::VirtualAxes(World& /*world*/) {}

VirtualAxes& VirtualAxes::Current() { return World::Current().Service<VirtualAxes>(); }

void VirtualAxes::Register(const std::shared_ptr<NamedAxis>& axis) {
  if (!axis) throw ArgumentNullError("A virtual axis to register cannot be null.");
  if (axis->Name().empty()) throw ArgumentError("A virtual axis needs a name to be registered.");
  // try_emplace leaves an existing entry alone, so the same axis passes quietly and a different
  // one is refused.
  const auto [it, added] = axes_.try_emplace(axis->Name(), axis);
  if (!added && it->second != axis)
    throw InvalidOperationError("The virtual axis name \"" + axis->Name() + "\" is already taken by another axis.");
}

bool VirtualAxes::Remove(const std::shared_ptr<NamedAxis>& axis) {
  if (!axis) return false;
  const auto it = axes_.find(axis->Name());
  // A control whose axis was refused cannot remove the holder of the name this way.
  if (it == axes_.end() || it->second != axis) return false;
  axes_.erase(it);
  return true;
}

float VirtualAxes::Value(std::string_view name) const {
  // The transparent hash and equality let find take the view without building a std::string.
  const auto it = axes_.find(name);
  return it == axes_.end() ? 0.0f : it->second->Value();
}

bool VirtualAxes::IsRegistered(std::string_view name) const { return axes_.find(name) != axes_.end(); }

std::shared_ptr<NamedAxis> VirtualAxes::Find(std::string_view name) const {
  const auto it = axes_.find(name);
  return it == axes_.end() ? nullptr : it->second;
}

}  // namespace engine
