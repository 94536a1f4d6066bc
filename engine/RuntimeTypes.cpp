/*
 * Holds the process-wide list of type modules and answers lookups by name or type id with linear
 * scans in registration order. The list is built on first use with the "engine" module at its
 * front, where Core finds it.
 */
#include "engine/RuntimeTypes.h"

namespace engine {

namespace {

std::deque<std::unique_ptr<TypeModule>>& LoadedModules() {
  static std::deque<std::unique_ptr<TypeModule>> modules = [] {
    std::deque<std::unique_ptr<TypeModule>> list;
    list.push_back(std::make_unique<TypeModule>("engine"));
    return list;
  }();
  return modules;
}

}  // namespace

// A miss counts as a lookup too. If two types share a name, the one registered first is returned.
const RuntimeType* TypeModule::Find(std::string_view type_name) const {
  ++lookups_;
  for (const auto& type : types_)
    if (type.Name() == type_name) return &type;
  return nullptr;
}

const RuntimeType* TypeModule::Find(std::type_index id) const {
  for (const auto& type : types_)
    if (type.Id() == id) return &type;
  return nullptr;
}

TypeModule& RuntimeTypes::Core() { return *LoadedModules().front(); }

TypeModule& RuntimeTypes::LoadModule(const std::string& name) {
  for (const auto& module : LoadedModules())
    if (module->Name() == name) return *module;
  return *LoadedModules().emplace_back(std::make_unique<TypeModule>(name));
}

std::vector<TypeModule*> RuntimeTypes::Modules() {
  std::vector<TypeModule*> modules;
  for (const auto& module : LoadedModules()) modules.push_back(module.get());
  return modules;
}

// Every module and type pointer handed out before dangles after this. The engine module is put
// back at once because Core reads front() unchecked.
void RuntimeTypes::ResetForTests() {
  auto& modules = LoadedModules();
  modules.clear();
  modules.push_back(std::make_unique<TypeModule>("engine"));
}

}  // namespace engine
