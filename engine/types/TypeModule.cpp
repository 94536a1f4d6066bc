/*
 * Keeps a process-wide map from module name to an immutable snapshot of that module's types,
 * guarded by one mutex. Registering a type builds its description and swaps in a new snapshot that
 * holds it. Loading hands out the current snapshot as a shared pointer, which stays usable and
 * unchanged after later registrations or a reset, so names in it are looked up without the lock.
 */
#include "engine/types/TypeModule.h"

#include <algorithm>
#include <mutex>

#include "engine/types/TypeRegistry.h"

#include "engine/Errors.h"

namespace engine {

namespace {

struct Modules {
  std::mutex mutex;
  // Modules are copied on write, so a module handed out never changes under its reader.
  std::map<std::string, std::shared_ptr<const TypeModule>, std::less<>> byName;
};

Modules& TheModules() {
  static Modules modules;
  return modules;
}

}  // namespace

ModuleType::ModuleType(std::string name, bool isEnum, std::vector<EnumValue> values)
    : name_(std::move(name)), is_enum_(isEnum) {
  // Stable, so names that share a value keep the order they were given in: {2,B}, {1,A}, {2,C}
  // yields A, B, C.
  std::stable_sort(values.begin(), values.end(), [](const EnumValue& a, const EnumValue& b) { return a.value < b.value; });
  enum_names_.reserve(values.size());
  for (auto& v : values) enum_names_.push_back(std::move(v.name));
}

std::shared_ptr<const ModuleType> TypeModule::FindType(std::string_view name) const {
  const auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second;
}

void TypeRegistry::RegisterEnum(const std::string& module, const std::string& type, std::vector<ModuleType::EnumValue> values) {
  RegisterInModule(module, std::make_shared<ModuleType>(type, true, std::move(values)));
}

void TypeRegistry::RegisterType(const std::string& module, const std::string& type) {
  RegisterInModule(module, std::make_shared<ModuleType>(type, false, std::vector<ModuleType::EnumValue>{}));
}

void TypeRegistry::RegisterInModule(const std::string& module, std::shared_ptr<const ModuleType> type) {
  auto& modules = TheModules();
  const std::lock_guard lock(modules.mutex);
  auto next = std::make_shared<TypeModule>(module);
  // Copies the map of shared pointers only; the type descriptions are shared between the old
  // snapshot and the new one.
  if (const auto it = modules.byName.find(module); it != modules.byName.end()) next->types_ = it->second->types_;
  // An earlier type of the same name is replaced.
  next->types_[type->Name()] = std::move(type);
  modules.byName[module] = std::move(next);
}

std::shared_ptr<const TypeModule> TypeRegistry::LoadModule(std::string_view name) {
  auto& modules = TheModules();
  const std::lock_guard lock(modules.mutex);
  const auto it = modules.byName.find(name);
  if (it == modules.byName.end()) throw KeyNotFoundError("Could not load the module '" + std::string(name) + "'.");
  return it->second;
}

void TypeRegistry::ResetModules() {
  auto& modules = TheModules();
  const std::lock_guard lock(modules.mutex);
  modules.byName.clear();
}

}  // namespace engine
