/*
 * Answers the queries of a Type handle by reading the registry record or built-in entry that its
 * slot points at, falling back to the C++ name or an empty result when neither is set. Questions
 * about derivation, casts and inherited members walk the registered base links recursively and
 * depth first, so an unregistered class ends a walk. Raw addresses are adjusted link by link as
 * the walk descends, while creation first collects shared-pointer upcasts and then applies them to
 * the new object. Field and property listings share one walk, and the finders search its result.
 */
#include "engine/types/Type.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "engine/TypeName.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/types/TypeRegistry.h"

namespace engine {

namespace {

// The registered bases lead from `from` to `to`: on the way back each link upcasts the address.
// Null when they do not. The depth is that of the class hierarchy the program declares.
void* RawUpcast(Type from, Type to, void* address) {
  const auto* record = TypeRegistry::Find(from);
  if (!record) return nullptr;
  for (const auto& link : record->bases) {
    void* base = link.raw_upcast(address);
    // The link is applied before the comparison because each upcast expects the address of the
    // class that declares it. With D deriving from B and B from A, a search from D for A turns the
    // D address into B's, then recurses from B with that one.
    if (link.base == to) return base;
    if (void* found = RawUpcast(link.base, to, base)) return found;
  }
  return nullptr;
}

// Tests links only, never `from` against `to`, so callers handle equal types themselves.
bool Reaches(Type from, Type to) {
  const auto* record = TypeRegistry::Find(from);
  if (!record) return false;
  for (const auto& link : record->bases)
    if (link.base == to || Reaches(link.base, to)) return true;
  return false;
}

// The chain of shared-pointer upcasts from `from` to `to`; false when `to` is not reached.
bool FindPath(Type from, Type to, std::vector<TypeRegistry::Record::Upcast>& path) {
  const auto* record = TypeRegistry::Find(from);
  if (!record) return false;
  for (const auto& link : record->bases) {
    // Pushed before the test so that a successful path includes its last link, and popped when the
    // branch is a dead end. On success the steps stand in derived-to-base order, the order
    // CreateAs applies them in.
    path.push_back(link.upcast);
    if (link.base == to || FindPath(link.base, to, path)) return true;
    path.pop_back();
  }
  return false;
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
void CollectMembers(Type type, Type owner, std::vector<internal::BasePath::Step>& steps, MemberFilter flags,
                    std::vector<std::shared_ptr<const Member>> TypeRegistry::Record::*members,
                    std::vector<Handle>& out) {
  const auto* record = TypeRegistry::Find(type);
  if (!record) return;
  // `owner` stays the type first asked while `type` moves up the bases, so `steps` leads from the
  // owner to the class that declares the member. Nothing records visited bases: one reached by two
  // routes lists its members twice, each with its own path.
  for (const auto& member : record->*members)
    if (member->Matches(flags)) out.emplace_back(*member, owner, internal::BasePath(steps));
  for (const auto& link : record->bases) {
    steps.push_back(link.raw_upcast);
    CollectMembers(link.base, owner, steps, flags, members, out);
    steps.pop_back();
  }
}

}  // namespace

Type Type::ByName(std::string_view name) {
  const auto* record = TypeRegistry::FindByName(name);
  return record ? record->type : Type();
}

bool Type::IsRegistered() const { return Record() != nullptr; }

std::string Type::Name() const {
  if (!slot_) return {};
  if (const auto* record = Record()) return record->name;
  // Element names nest through this recursion: a sequence whose element is an array of 4 int32
  // becomes "int32[4][]". For kinds without an element in their name, BuiltInName ignores the
  // argument.
  if (const auto* built_in = BuiltIn()) return BuiltInName(*built_in, built_in->element.Name());
  return TypeNameOf(*slot_->info);
}

std::string Type::ShortName() const {
  if (!slot_) return {};
  if (const auto* record = Record()) return record->short_name;
  if (const auto* built_in = BuiltIn()) return BuiltInName(*built_in, built_in->element.ShortName());
  return internal::WithoutNamespace(TypeNameOf(*slot_->info));
}

TypeKind Type::Kind() const {
  if (const auto* record = Record()) return record->kind;
  if (const auto* built_in = BuiltIn()) return built_in->kind;
  // The null type also ends here, having neither a record nor a built-in entry.
  return TypeKind::Class;
}

Type Type::ItemType() const {
  const auto* built_in = BuiltIn();
  return built_in ? built_in->element : Type();
}

std::vector<Type> Type::Bases() const {
  std::vector<Type> bases;
  if (const auto* record = Record())
    for (const auto& link : record->bases) bases.push_back(link.base);
  return bases;
}

const TypeModule* Type::Module() const {
  const auto* record = Record();
  return record ? record->module : nullptr;
}

const std::vector<MethodDescription>& Type::Methods() const {
  // The result is a reference, so the empty case needs a list that outlives the call.
  static const std::vector<MethodDescription> none;
  const auto* record = Record();
  return record ? record->methods : none;
}

bool Type::IsEnum() const {
  const auto* record = Record();
  return record && record->is_enum;
}

const std::vector<std::string>& Type::EnumNames() const {
  static const std::vector<std::string> none;
  const auto* record = Record();
  return record ? record->enum_names : none;
}

const std::string* Type::EnumNameOf(std::int64_t number) const {
  const auto* record = Record();
  if (!record) return nullptr;
  const auto& values = record->enum_values;
  // The binary search relies on `enum_values` being in ascending order of value. It stops at the
  // first entry not below `number`, hence the equality check: with values 1, 2 and 4, asking for 3
  // lands on 4 and yields null. Where two names share a value, the first one stored is returned.
  const auto it = std::lower_bound(values.begin(), values.end(), number,
                                   [](const EnumValue& value, std::int64_t n) { return value.value < n; });
  return it != values.end() && it->value == number ? &it->name : nullptr;
}

std::vector<ListedField> Type::Fields(MemberFilter flags) const {
  std::vector<ListedField> fields;
  std::vector<internal::BasePath::Step> steps;
  CollectMembers(*this, *this, steps, flags, &TypeRegistry::Record::fields, fields);
  return fields;
}

std::optional<ListedField> Type::FindField(std::string_view name, MemberFilter flags) const {
  // Own members precede those of bases, so a class's field hides a base's field of the same name,
  // provided `flags` selects it. Each call builds the whole list first.
  for (auto& field : Fields(flags))
    if (field->Name() == name) return field;
  return std::nullopt;
}

std::vector<ListedProperty> Type::Properties(MemberFilter flags) const {
  std::vector<ListedProperty> properties;
  std::vector<internal::BasePath::Step> steps;
  CollectMembers(*this, *this, steps, flags, &TypeRegistry::Record::properties, properties);
  return properties;
}

std::optional<ListedProperty> Type::FindProperty(std::string_view name, MemberFilter flags) const {
  for (auto& property : Properties(flags))
    if (property->Name() == name) return property;
  return std::nullopt;
}

void* Type::AdjustAddress(void* address, Type target) const {
  if (!slot_ || !target.slot_ || !address) return nullptr;
  // RawUpcast compares only bases with the target, so the type itself has to be settled here.
  if (*this == target) return address;
  return RawUpcast(*this, target, address);
}

bool Type::DerivesFrom(Type base) const {
  if (!slot_ || !base.slot_ || *this == base) return false;
  return Reaches(*this, base);
}

bool Type::CanHoldValueOf(Type other) const {
  if (!slot_ || !other.slot_) return false;
  // The derivation is asked of `other`: a base can hold a derived value, not the reverse.
  return *this == other || other.DerivesFrom(*this);
}

bool Type::IsComponent() const {
  const auto* record = Record();
  return record && record->is_component;
}

bool Type::CanCreate() const {
  const auto* record = Record();
  return record && record->create;
}

std::shared_ptr<void> Type::CreateAs(Type target) const {
  const auto* record = Record();
  if (!record) throw NotSupportedError("Type " + Name() + " is not registered and cannot be created by name.");
  // Checked before the factory, so a component class always gets the advice to add it to an
  // entity, whether or not it has a factory.
  if (record->is_component)
    throw InvalidOperationError("Type " + Name() + " is a component; add it to an entity instead.");
  if (!record->create) throw NotSupportedError("Type " + Name() + " has no default constructor.");
  std::vector<TypeRegistry::Record::Upcast> path;
  // The path is settled before anything is constructed, so a failed cast runs no constructor. It
  // stays empty when the target is this type, and the object is then returned as created.
  if (*this != target && !FindPath(*this, target, path))
    throw InvalidCastError("Type " + Name() + " is not a " + target.Name() + ".");
  auto object = record->create();
  // Each upcast takes the pointer produced by the previous one, so the order of `path` matters.
  for (const auto upcast : path) object = upcast(object);
  return object;
}

Ref<Component> Type::AddComponentTo(Entity& entity) const {
  const auto* record = Record();
  if (!record || !record->is_component)
    throw InvalidOperationError("Type " + Name() + " is not a registered component type.");
  if (!record->add_to) throw InvalidOperationError("Component type " + Name() + " has no default constructor.");
  return record->add_to(entity);
}

std::ostream& operator<<(std::ostream& out, const Type& type) {
  // The null type's name is empty, so a placeholder keeps it visible in the output.
  return out << (type ? type.Name() : std::string("(null type)"));
}

}  // namespace engine
