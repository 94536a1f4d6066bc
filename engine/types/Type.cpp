#include "engine/types/Type.h"

#include <ostream>
#include <string>

#include "engine/TypeName.h"
#include "engine/types/TypeRegistry.h"

namespace engine {

namespace {

const TypeRegistry::Record* RecordOf(const std::type_info* info) { return info ? TypeRegistry::Find(*info) : nullptr; }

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

Type Type::ByName(std::string_view name) {
  const auto* record = TypeRegistry::FindByName(name);
  return record ? Type(record->info) : Type();
}

bool Type::IsRegistered() const { return RecordOf(info_) != nullptr; }

std::string Type::Name() const {
  if (!info_) return {};
  if (const auto* record = RecordOf(info_)) return record->name;
  return TypeNameOf(*info_);
}

std::vector<Type> Type::Bases() const {
  std::vector<Type> bases;
  if (const auto* record = RecordOf(info_))
    for (const auto& link : record->bases) bases.push_back(Type(link.base));
  return bases;
}

const TypeModule* Type::Module() const {
  const auto* record = RecordOf(info_);
  return record ? record->module : nullptr;
}

const std::vector<MethodInfo>& Type::Methods() const {
  static const std::vector<MethodInfo> none;
  const auto* record = RecordOf(info_);
  return record ? record->methods : none;
}

bool Type::IsEnum() const {
  const auto* record = RecordOf(info_);
  return record && record->is_enum;
}

const std::vector<std::string>& Type::EnumNames() const {
  static const std::vector<std::string> none;
  const auto* record = RecordOf(info_);
  return record ? record->enum_names : none;
}

bool Type::DerivesFrom(Type base) const {
  if (!info_ || !base.info_ || *this == base) return false;
  std::vector<TypeRegistry::Record::Upcast> path;
  return FindPath(*info_, *base.info_, path);
}

bool Type::CanHoldValueOf(Type other) const {
  if (!info_ || !other.info_) return false;
  return *this == other || other.DerivesFrom(*this);
}

bool Type::IsComponent() const {
  const auto* record = RecordOf(info_);
  return record && record->is_component;
}

bool Type::CanCreate() const {
  const auto* record = RecordOf(info_);
  return record && record->create;
}

std::shared_ptr<void> Type::CreateAs(Type target) const {
  const auto* record = RecordOf(info_);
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
  const auto* record = RecordOf(info_);
  if (!record || !record->is_component)
    throw InvalidOperationError("Type " + Name() + " is not a registered component type.");
  if (!record->add_to) throw InvalidOperationError("Component type " + Name() + " has no default constructor.");
  return record->add_to(entity);
}

std::ostream& operator<<(std::ostream& out, const Type& type) {
  return out << (type ? type.Name() : std::string("(null type)"));
}

}  // namespace engine
