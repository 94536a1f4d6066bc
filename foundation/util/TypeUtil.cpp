/*
 * Finds types and methods by name, with GetType keeping its answers in one shared map that
 * ResetForTests empties.
 */
#include "foundation/util/TypeUtil.h"

#include <unordered_map>

#include "engine/types/TypeRegistry.h"

namespace vemlo {

namespace {

// Being local to the function, the map is built on first use, so a look-up made during static
// initialisation finds it ready.
std::unordered_map<std::string, engine::Type>& StringToType() {
  static std::unordered_map<std::string, engine::Type> ms_StringToType;
  return ms_StringToType;
}

}  // namespace

engine::Type TypeUtil::GetType(const std::string& className) {
  auto& cache = StringToType();
  if (const auto it = cache.find(className); it != cache.end()) return it->second;
  engine::Type type = engine::Type::ByName(className);
  if (!type) {
    for (const auto* module : engine::TypeRegistry::Modules()) {
      type = module->Find(className);
      if (type) break;
    }
  }
  // A null type is stored as well and stays the answer for that name until the map is cleared.
  cache.emplace(className, type);
  return type;
}

const engine::MethodDescription* TypeUtil::GetMethodInfoFirst(engine::Type type, std::string_view name, engine::MemberFilter flags) {
  for (const auto& method : type.Methods())
    if (method.Matches(flags) && method.Name == name) return &method;
  return nullptr;
}

void TypeUtil::ResetForTests() { StringToType().clear(); }

}  // namespace vemlo
