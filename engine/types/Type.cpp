#include "engine/types/Type.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <unordered_map>

namespace engine {

namespace {

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

struct Registry {
  std::unordered_map<std::type_index, TypeRegistry::Record> by_type;
  std::unordered_map<std::string, const std::type_info*, NameHash, std::equal_to<>> by_name;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

std::string Demangle(const std::type_info& info) {
  int status = 0;
  char* name = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
  std::string result = status == 0 && name ? name : info.name();
  std::free(name);  // NOLINT(cppcoreguidelines-no-malloc): the demangler allocates with malloc
  return result;
}

// The chain of upcasts from `from` to `to` through registered bases, depth first; false when `to`
// is not reached.
bool FindPath(const std::type_info& from, const std::type_info& to, std::vector<TypeRegistry::Record::Upcast>& path) {
  const auto* record = TypeRegistry::Find(from);
  if (!record) return false;
  for (const auto& link : record->bases) {
    path.push_back(link.upcast);
    if (*link.base == to || FindPath(*link.base, to, path)) return true;
    path.pop_back();
  }
  return false;
}

}  // namespace

// --- Type

Type Type::ByName(std::string_view name) {
  const auto* record = TypeRegistry::FindByName(name);
  return record ? Type(record->info) : Type();
}

bool Type::IsRegistered() const { return info_ && TypeRegistry::Find(*info_); }

std::string Type::Name() const {
  if (!info_) return {};
  if (const auto* record = TypeRegistry::Find(*info_)) return record->name;
  return Demangle(*info_);
}

std::vector<Type> Type::Bases() const {
  std::vector<Type> bases;
  if (const auto* record = info_ ? TypeRegistry::Find(*info_) : nullptr)
    for (const auto& link : record->bases) bases.push_back(Type(link.base));
  return bases;
}

bool Type::IsSubclassOf(Type base) const {
  if (!info_ || !base.info_ || *this == base) return false;
  std::vector<TypeRegistry::Record::Upcast> path;
  return FindPath(*info_, *base.info_, path);
}

bool Type::IsAssignableFrom(Type other) const {
  if (!info_ || !other.info_) return false;
  return *this == other || other.IsSubclassOf(*this);
}

bool Type::IsComponent() const {
  const auto* record = info_ ? TypeRegistry::Find(*info_) : nullptr;
  return record && record->is_component;
}

bool Type::CanCreate() const {
  const auto* record = info_ ? TypeRegistry::Find(*info_) : nullptr;
  return record && record->create;
}

std::shared_ptr<void> Type::CreateAs(Type target) const {
  const auto* record = info_ ? TypeRegistry::Find(*info_) : nullptr;
  if (!record) throw NotSupportedError("Type " + Name() + " is not registered and cannot be created by name.");
  if (record->is_component)
    throw InvalidOperationError("Type " + Name() + " is a component; add it to an entity instead.");
  if (!record->create) throw NotSupportedError("Type " + Name() + " has no default constructor.");
  std::vector<TypeRegistry::Record::Upcast> path;
  if (*this != target && !FindPath(*info_, *target.info_, path))
    throw InvalidCastError("Type " + Name() + " is not a " + target.Name() + ".");
  auto object = record->create();
  for (const auto upcast : path) object = upcast(object);
  return object;
}

Ref<Component> Type::AddComponentTo(Entity& entity) const {
  const auto* record = info_ ? TypeRegistry::Find(*info_) : nullptr;
  if (!record || !record->is_component)
    throw InvalidOperationError("Type " + Name() + " is not a registered component type.");
  if (!record->add_to) throw InvalidOperationError("Component type " + Name() + " has no default constructor.");
  return record->add_to(entity);
}

std::ostream& operator<<(std::ostream& out, const Type& type) {
  return out << (type ? type.Name() : std::string("(null type)"));
}

// --- TypeRegistry

const TypeRegistry::Record* TypeRegistry::Find(const std::type_info& info) {
  const auto& registry = TheRegistry();
  const auto it = registry.by_type.find(std::type_index(info));
  return it == registry.by_type.end() ? nullptr : &it->second;
}

const TypeRegistry::Record* TypeRegistry::FindByName(std::string_view name) {
  const auto& registry = TheRegistry();
  const auto it = registry.by_name.find(name);
  return it == registry.by_name.end() ? nullptr : Find(*it->second);
}

std::size_t TypeRegistry::Count() { return TheRegistry().by_type.size(); }

void TypeRegistry::ResetForTests() {
  auto& registry = TheRegistry();
  registry.by_type.clear();
  registry.by_name.clear();
}

Type TypeRegistry::Add(Record record) {
  if (record.name.empty()) throw ArgumentError("A type needs a name to be registered.");
  auto& registry = TheRegistry();
  const auto key = std::type_index(*record.info);
  if (const auto it = registry.by_type.find(key); it != registry.by_type.end()) {
    const auto& old = it->second;
    const bool same_bases = std::equal(old.bases.begin(), old.bases.end(), record.bases.begin(), record.bases.end(),
                                       [](const auto& a, const auto& b) { return *a.base == *b.base; });
    if (old.name != record.name || !same_bases)
      throw ArgumentError("Type " + old.name + " is already registered; it cannot be registered again as " +
                          record.name + ".");
    return Type(record.info);
  }
  if (const auto it = registry.by_name.find(record.name); it != registry.by_name.end())
    throw ArgumentError("The type name " + record.name + " is already taken by " + Demangle(*it->second) + ".");
  const auto* info = record.info;
  registry.by_name.emplace(record.name, info);
  registry.by_type.emplace(key, std::move(record));
  return Type(info);
}

}  // namespace engine
