#include "engine/types/TypeRegistry.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <typeindex>

#include "engine/Errors.h"
#include "engine/TypeName.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/types/TextBuilder.h"

namespace engine {

namespace {

// The name of the engine's own module.
constexpr const char* kCoreModuleName = "engine";

struct Registry {
  // Every registered class, whichever module registered it; a node map, so records stay put.
  std::unordered_map<std::type_index, TypeRegistry::Record> by_type;
  std::vector<std::unique_ptr<TypeModule>> modules;  // load order, the core first
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

bool SameBases(const TypeRegistry::Record& a, const TypeRegistry::Record& b) {
  return std::equal(a.bases.begin(), a.bases.end(), b.bases.begin(), b.bases.end(),
                    [](const auto& x, const auto& y) { return *x.base == *y.base; });
}

template <class Member>
bool SameMembers(const std::vector<std::shared_ptr<const Member>>& a, const std::vector<std::shared_ptr<const Member>>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) { return x->SameShape(*y); });
}

bool SameEnumValues(const TypeRegistry::Record& a, const TypeRegistry::Record& b) {
  return std::equal(a.enum_values.begin(), a.enum_values.end(), b.enum_values.begin(), b.enum_values.end(),
                    [](const EnumValue& x, const EnumValue& y) { return x.value == y.value && x.name == y.name; });
}

bool SameRegistration(const TypeRegistry::Record& a, const TypeRegistry::Record& b) {
  return a.name == b.name && a.module == b.module && SameBases(a, b) && a.methods == b.methods &&
         a.is_enum == b.is_enum && SameEnumValues(a, b) && a.kind == b.kind && SameMembers(a.fields, b.fields) &&
         SameMembers(a.properties, b.properties);
}

// The built-in types: the pinned ones, made once and never changed (so read without a lock), and
// the sequences that member declarations and boxes add, behind a lock. Never reset, so a registry
// reset leaves them alone.
struct PinnedTable {
  std::unordered_map<std::type_index, TypeRegistry::BuiltIn> by_type;

  PinnedTable() {
    const auto pin = [this](const std::type_info& info, std::string name, TypeKind kind) {
      by_type.emplace(std::type_index(info), TypeRegistry::BuiltIn{std::move(name), kind, Type()});
    };
    pin(typeid(bool), "bool", TypeKind::Primitive);
    pin(typeid(signed char), "int8", TypeKind::Primitive);
    pin(typeid(unsigned char), "uint8", TypeKind::Primitive);
    pin(typeid(short), "int16", TypeKind::Primitive);
    pin(typeid(unsigned short), "uint16", TypeKind::Primitive);
    pin(typeid(int), "int32", TypeKind::Primitive);
    pin(typeid(unsigned int), "uint32", TypeKind::Primitive);
    // Both 64-bit spellings, whichever one std::int64_t is.
    pin(typeid(long), sizeof(long) == 8 ? "int64" : "int32", TypeKind::Primitive);
    pin(typeid(unsigned long), sizeof(long) == 8 ? "uint64" : "uint32", TypeKind::Primitive);
    pin(typeid(long long), "int64", TypeKind::Primitive);
    pin(typeid(unsigned long long), "uint64", TypeKind::Primitive);
    pin(typeid(float), "float", TypeKind::Primitive);
    pin(typeid(double), "double", TypeKind::Primitive);
    pin(typeid(std::string), "string", TypeKind::Text);
    pin(typeid(TextBuilder), "TextBuilder", TypeKind::TextBuilder);
    pin(typeid(SequenceBase), "Sequence", TypeKind::UntypedSequence);
  }
};

const PinnedTable& PinnedTypes() {
  static const PinnedTable table;
  return table;
}

struct SequenceTable {
  std::shared_mutex mutex;
  std::unordered_map<std::type_index, TypeRegistry::BuiltIn> by_type;
};

SequenceTable& Sequences() {
  static SequenceTable table;
  return table;
}

}  // namespace

// --- TypeModule

Type TypeModule::Find(std::string_view name) const {
  lookups_.fetch_add(1, std::memory_order_relaxed);
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? Type() : Type(it->second);
}

std::vector<EnumValue> TypeModule::SortedByValue(std::vector<EnumValue> values) {
  std::stable_sort(values.begin(), values.end(), [](const EnumValue& a, const EnumValue& b) { return a.value < b.value; });
  return values;
}

Type TypeModule::Add(TypeRegistry::Record record) {
  if (record.name.empty()) throw ArgumentError("A type needs a name to be registered.");
  record.module = this;
  auto& by_type = TheRegistry().by_type;
  const auto key = std::type_index(*record.info);
  if (const auto it = by_type.find(key); it != by_type.end()) {
    const auto& old = it->second;
    if (!SameRegistration(old, record))
      throw ArgumentError("Type " + old.name + " is already registered in module " + old.module->Name() +
                          "; it cannot be registered again as " + record.name + " in module " + name_ + ".");
    return Type(record.info);
  }
  if (const auto it = by_name_.find(record.name); it != by_name_.end())
    throw ArgumentError("The type name " + record.name + " is already taken in module " + name_ + " by " +
                        TypeNameOf(*it->second) + ".");
  const auto* info = record.info;
  by_name_.emplace(record.name, info);
  by_type.emplace(key, std::move(record));
  return Type(info);
}

void TypeModule::Clear() {
  by_name_.clear();
  lookups_.store(0, std::memory_order_relaxed);
}

// --- TypeRegistry

TypeModule& TypeRegistry::Core() {
  // Made once, before any other module, and kept by ResetForTests: the core is always first.
  static TypeModule* const core = [] {
    auto& modules = TheRegistry().modules;
    modules.insert(modules.begin(), std::unique_ptr<TypeModule>(new TypeModule(kCoreModuleName)));
    return modules.front().get();
  }();
  return *core;
}

TypeModule& TypeRegistry::LoadModule(const std::string& name) {
  (void)Core();  // made before any other module
  auto& modules = TheRegistry().modules;
  for (const auto& module : modules)
    if (module->Name() == name) return *module;
  return *modules.emplace_back(std::unique_ptr<TypeModule>(new TypeModule(name)));
}

std::vector<TypeModule*> TypeRegistry::Modules() {
  (void)Core();  // listed even before anything was registered
  std::vector<TypeModule*> modules;
  for (const auto& module : TheRegistry().modules) modules.push_back(module.get());
  return modules;
}

const TypeRegistry::Record* TypeRegistry::Find(const std::type_info& info) {
  const auto& by_type = TheRegistry().by_type;
  const auto it = by_type.find(std::type_index(info));
  return it == by_type.end() ? nullptr : &it->second;
}

const TypeRegistry::Record* TypeRegistry::FindByName(std::string_view name) {
  const auto type = Core().Find(name);
  return type ? Find(*type.TypeInfo()) : nullptr;
}

std::size_t TypeRegistry::Count() { return TheRegistry().by_type.size(); }

std::vector<Type> TypeRegistry::RegisteredTypes() {
  std::vector<Type> types;
  for (const auto& [key, record] : TheRegistry().by_type) types.push_back(Type(record.info));
  return types;
}

const TypeRegistry::BuiltIn* TypeRegistry::FindBuiltIn(const std::type_info& info) {
  const auto key = std::type_index(info);
  const auto& pinned = PinnedTypes().by_type;
  if (const auto it = pinned.find(key); it != pinned.end()) return &it->second;
  auto& sequences = Sequences();
  const std::shared_lock lock(sequences.mutex);
  const auto it = sequences.by_type.find(key);
  return it == sequences.by_type.end() ? nullptr : &it->second;
}

namespace {
void DeclareComposite(Type type, TypeRegistry::BuiltIn built_in) {
  if (!type || !built_in.element) throw ArgumentNullError("A composite type and its element type are both needed.");
  auto& table = Sequences();
  const auto key = std::type_index(*type.TypeInfo());
  {
    const std::shared_lock lock(table.mutex);
    if (table.by_type.contains(key)) return;
  }
  const std::unique_lock lock(table.mutex);
  table.by_type.try_emplace(key, std::move(built_in));
}
}  // namespace

void TypeRegistry::DeclareSequence(Type sequence, Type element) {
  DeclareComposite(sequence, BuiltIn{std::string(), TypeKind::Sequence, element});
}

void TypeRegistry::DeclareArray(Type array, Type element, std::size_t length) {
  DeclareComposite(array, BuiltIn{std::string(), TypeKind::Array, element, length});
}

void TypeRegistry::DeclareReference(Type reference, Type target) {
  DeclareComposite(reference, BuiltIn{std::string(), TypeKind::ObjectReference, target});
}

void TypeRegistry::ResetForTests() {
  auto& core = Core();
  auto& registry = TheRegistry();
  registry.by_type.clear();
  registry.modules.resize(1);  // the core
  core.Clear();
}

}  // namespace engine
