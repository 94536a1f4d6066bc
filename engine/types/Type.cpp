#include "engine/types/Type.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "engine/TypeName.h"
#include "engine/types/MemberDescriptions.h"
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

// The chain of plain-address upcasts from `from` to `to`; false when `to` is not reached.
bool FindRawPath(const std::type_info& from, const std::type_info& to, std::vector<TypeRegistry::Record::RawUpcast>& path) {
  const auto* record = TypeRegistry::Find(from);
  if (!record) return false;
  for (const auto& link : record->bases) {
    path.push_back(link.raw_upcast);
    if (*link.base == to || FindRawPath(*link.base, to, path)) return true;
    path.pop_back();
  }
  return false;
}

// The part of a qualified name after its last "::" or "." outside template arguments.
std::string WithoutNamespace(const std::string& name) {
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<' || c == '(') ++depth;
    else if (c == '>' || c == ')') --depth;
    else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
    else if (depth == 0 && c == '.') start = i + 1;
  }
  return name.substr(start);
}

// A composite built-in type's name from its element's: "E[]", "E[N]", "Ref<E>"; else the pinned name.
std::string BuiltInName(const TypeRegistry::BuiltIn& built_in, const std::string& element) {
  switch (built_in.kind) {
    case TypeKind::Sequence: return element + "[]";
    case TypeKind::Array: return element + "[" + std::to_string(built_in.length) + "]";
    case TypeKind::ObjectReference: return "Ref<" + element + ">";
    default: return built_in.name;
  }
}

// Walks the members a type lists: its own, then each base's, composing the steps to the base.
template <class Handle, class Member>
void CollectMembers(const std::type_info& type, Type owner, std::vector<internal::BasePath::Step>& steps,
                    MemberFilter flags, std::vector<std::shared_ptr<const Member>> TypeRegistry::Record::*members,
                    std::vector<Handle>& out) {
  const auto* record = TypeRegistry::Find(type);
  if (!record) return;
  for (const auto& member : record->*members)
    if (member->Matches(flags)) out.emplace_back(*member, owner, internal::BasePath(steps));
  for (const auto& link : record->bases) {
    steps.push_back(link.raw_upcast);
    CollectMembers(*link.base, owner, steps, flags, members, out);
    steps.pop_back();
  }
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
  if (const auto* built_in = TypeRegistry::FindBuiltIn(*info_)) return BuiltInName(*built_in, built_in->element.Name());
  return TypeNameOf(*info_);
}

std::string Type::ShortName() const {
  if (!info_) return {};
  if (const auto* record = RecordOf(info_)) return WithoutNamespace(record->name);
  if (const auto* built_in = TypeRegistry::FindBuiltIn(*info_))
    return BuiltInName(*built_in, built_in->element.ShortName());
  return WithoutNamespace(TypeNameOf(*info_));
}

TypeKind Type::Kind() const {
  if (const auto* record = RecordOf(info_)) return record->kind;
  if (info_)
    if (const auto* built_in = TypeRegistry::FindBuiltIn(*info_)) return built_in->kind;
  return TypeKind::Class;
}

Type Type::ItemType() const {
  if (!info_) return {};
  const auto* built_in = TypeRegistry::FindBuiltIn(*info_);
  return built_in ? built_in->element : Type();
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

const std::string* Type::EnumNameOf(std::int64_t number) const {
  const auto* record = RecordOf(info_);
  if (!record) return nullptr;
  const auto& values = record->enum_values;
  const auto it = std::lower_bound(values.begin(), values.end(), number,
                                   [](const EnumValue& value, std::int64_t n) { return value.value < n; });
  return it != values.end() && it->value == number ? &it->name : nullptr;
}

std::vector<ListedField> Type::Fields(MemberFilter flags) const {
  std::vector<ListedField> fields;
  if (!info_) return fields;
  std::vector<internal::BasePath::Step> steps;
  CollectMembers(*info_, *this, steps, flags, &TypeRegistry::Record::fields, fields);
  return fields;
}

std::optional<ListedField> Type::FindField(std::string_view name, MemberFilter flags) const {
  for (auto& field : Fields(flags))
    if (field->Name() == name) return field;
  return std::nullopt;
}

std::vector<ListedProperty> Type::Properties(MemberFilter flags) const {
  std::vector<ListedProperty> properties;
  if (!info_) return properties;
  std::vector<internal::BasePath::Step> steps;
  CollectMembers(*info_, *this, steps, flags, &TypeRegistry::Record::properties, properties);
  return properties;
}

std::optional<ListedProperty> Type::FindProperty(std::string_view name, MemberFilter flags) const {
  for (auto& property : Properties(flags))
    if (property->Name() == name) return property;
  return std::nullopt;
}

void* Type::AdjustAddress(void* address, Type target) const {
  if (!info_ || !target.info_ || !address) return nullptr;
  if (*this == target) return address;
  std::vector<TypeRegistry::Record::RawUpcast> path;
  if (!FindRawPath(*info_, *target.info_, path)) return nullptr;
  for (const auto upcast : path) address = upcast(address);
  return address;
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
