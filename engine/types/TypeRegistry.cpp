/*
 * Stores class registrations and built-in type descriptions, and answers lookups by type identity
 * or by name. A std::type_info leads to one permanent slot; registering a class builds a record,
 * files it under its name in a module and publishes it through the slot, so a lookup by type needs
 * no name. Built-in descriptions hang on the slots too and outlive ResetForTests, which drops the
 * registrations. Slots may be asked for from several threads, but the record and module lists have
 * no lock, so registering, loading modules and resetting must not overlap with other use of them.
 */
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
  // Every registered class, whichever module registered it; each record stays put, since its
  // type's slot points at it.
  std::vector<std::unique_ptr<TypeRecord>> records;
  // Held by pointer, so a TypeModule& handed out stays good when a later module makes the vector
  // grow.
  std::vector<std::unique_ptr<TypeModule>> modules;  // load order, the core first
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Order matters here. The upcast functions are not compared, since they follow from the class and
// its base.
bool SameBases(const TypeRegistry::Record& a, const TypeRegistry::Record& b) {
  return std::equal(a.bases.begin(), a.bases.end(), b.bases.begin(), b.bases.end(),
                    [](const auto& x, const auto& y) { return x.base == y.base; });
}

template <class Member>
bool SameMembers(const std::vector<std::shared_ptr<const Member>>& a, const std::vector<std::shared_ptr<const Member>>& b) {
  // Compares through SameShape rather than by pointer, because a repeated registration may bring
  // its own description objects.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) { return x->SameShape(*y); });
}

bool SameEnumValues(const TypeRegistry::Record& a, const TypeRegistry::Record& b) {
  return std::equal(a.enum_values.begin(), a.enum_values.end(), b.enum_values.begin(), b.enum_values.end(),
                    [](const EnumValue& x, const EnumValue& y) { return x.value == y.value && x.name == y.name; });
}

// Decides whether a repeated registration is harmless. Enumeration values arrive sorted, so giving
// them in another order still matches unless two names share a value.
bool SameRegistration(const TypeRegistry::Record& a, const TypeRegistry::Record& b) {
  return a.name == b.name && a.module == b.module && SameBases(a, b) && a.methods == b.methods &&
         a.is_enum == b.is_enum && SameEnumValues(a, b) && a.kind == b.kind && SameMembers(a.fields, b.fields) &&
         SameMembers(a.properties, b.properties);
}

// The built-in types whose names are pinned.
struct PinnedType {
  const std::type_info* info;
  const char* name;
  TypeKind kind;
};

constexpr PinnedType kPinned[] = {
    {&typeid(bool), "bool", TypeKind::Primitive},
    {&typeid(signed char), "int8", TypeKind::Primitive},
    {&typeid(unsigned char), "uint8", TypeKind::Primitive},
    {&typeid(short), "int16", TypeKind::Primitive},
    {&typeid(unsigned short), "uint16", TypeKind::Primitive},
    {&typeid(int), "int32", TypeKind::Primitive},
    {&typeid(unsigned int), "uint32", TypeKind::Primitive},
    // Both 64-bit spellings, whichever one std::int64_t is.
    {&typeid(long), sizeof(long) == 8 ? "int64" : "int32", TypeKind::Primitive},
    {&typeid(unsigned long), sizeof(long) == 8 ? "uint64" : "uint32", TypeKind::Primitive},
    {&typeid(long long), "int64", TypeKind::Primitive},
    {&typeid(unsigned long long), "uint64", TypeKind::Primitive},
    {&typeid(float), "float", TypeKind::Primitive},
    {&typeid(double), "double", TypeKind::Primitive},
    {&typeid(std::string), "string", TypeKind::Text},
    {&typeid(TextBuilder), "TextBuilder", TypeKind::TextBuilder},
    {&typeid(SequenceBase), "Sequence", TypeKind::UntypedSequence},
};

// Every slot ever made, by type identity. Never destroyed: Types held by objects with static
// storage may be asked after this file's statics are gone.
struct SlotTable {
  std::shared_mutex mutex;
  // The slots are heap objects because their addresses are cached by callers and must survive a
  // rehash of the map.
  std::unordered_map<std::type_index, std::unique_ptr<internal::TypeSlot>> by_type;
};

SlotTable& Slots() {
  static auto* const table = new SlotTable;
  return *table;
}

// A slot's built-in record: set once (pinned when the slot is made, a composite when declared) and
// owned by the slot, which is never destroyed either.
void SetBuiltIn(const internal::TypeSlot& slot, BuiltInType built_in) {
  auto& target = const_cast<internal::TypeSlot&>(slot).built_in;
  // The first description wins: a later one is dropped without an error, even if it differs.
  if (target.load(std::memory_order_acquire)) return;
  auto made = std::make_unique<const BuiltInType>(std::move(built_in));
  const BuiltInType* none = nullptr;
  // When two threads race, one exchange succeeds and the slot takes ownership; the other thread's
  // copy is freed by its unique_ptr. The release half makes the finished description visible to
  // readers that load with acquire.
  if (target.compare_exchange_strong(none, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    (void)made.release();
}

}  // namespace

// Separators count only at depth 0, so "engine::List<game::Item>" moves the start to 8 at the
// first "::" and skips the one inside the brackets, giving "List<game::Item>". A name without
// separators comes back whole.
std::string internal::WithoutNamespace(std::string_view name) {
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<' || c == '(') ++depth;
    else if (c == '>' || c == ')') --depth;
    else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
    else if (depth == 0 && c == '.') start = i + 1;
  }
  return std::string(name.substr(start));
}

namespace {

const internal::TypeSlot* FindOrMakeSlot(const std::type_info& info) {
  auto& table = Slots();
  const auto key = std::type_index(info);
  {
    const std::shared_lock lock(table.mutex);
    if (const auto it = table.by_type.find(key); it != table.by_type.end()) return it->second.get();
  }
  const std::unique_lock lock(table.mutex);
  // Asked again because another thread may have made the slot between the release of the shared
  // lock and this exclusive one.
  if (const auto it = table.by_type.find(key); it != table.by_type.end()) return it->second.get();
  // The table size before insertion numbers the slots 0, 1, 2 and so on; nothing is ever erased,
  // so no number comes back for another type.
  auto slot = std::make_unique<internal::TypeSlot>(&info, table.by_type.size());
  // Done before the slot enters the table, so no other thread can meet a pinned type without its
  // description.
  for (const auto& pinned : kPinned)
    if (*pinned.info == info) SetBuiltIn(*slot, BuiltInType{pinned.name, pinned.kind, Type()});
  return table.by_type.emplace(key, std::move(slot)).first->second.get();
}

}  // namespace

// --- TypeModule

Type TypeModule::Find(std::string_view name) const {
  // Relaxed is enough, as the counter orders no other data.
  lookups_.fetch_add(1, std::memory_order_relaxed);
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? Type() : it->second;
}

std::vector<EnumValue> TypeModule::SortedByValue(std::vector<EnumValue> values) {
  std::stable_sort(values.begin(), values.end(), [](const EnumValue& a, const EnumValue& b) { return a.value < b.value; });
  return values;
}

// Makes all its checks before it changes anything, so a rejected registration leaves the registry
// as it was. A class that already has a record, in whichever module, either matches it and returns
// at once or throws.
Type TypeModule::Add(TypeRegistry::Record record) {
  if (record.name.empty()) throw ArgumentError("A type needs a name to be registered.");
  record.module = this;
  const Type type = record.type;
  if (const auto* old = type.Record()) {
    if (!SameRegistration(*old, record))
      throw ArgumentError("Type " + old->name + " is already registered in module " + old->module->Name() +
                          "; it cannot be registered again as " + record.name + " in module " + name_ + ".");
    return type;
  }
  // Searches the map directly instead of calling Find, so the check does not add to the lookup
  // count.
  if (const auto it = by_name_.find(record.name); it != by_name_.end())
    throw ArgumentError("The type name " + record.name + " is already taken in module " + name_ + " by " +
                        TypeNameOf(*it->second.TypeInfo()) + ".");
  record.short_name = internal::WithoutNamespace(record.name);
  auto stored = std::make_unique<TypeRecord>(std::move(record));
  auto& records = TheRegistry().records;
  // Takes the memory for the new entry first: if this or the emplace below throws, neither the
  // name map nor the record list has gained an entry.
  records.reserve(records.size() + 1);
  by_name_.emplace(stored->name, type);
  records.push_back(std::move(stored));  // cannot throw after the reserve
  // Published last: a reader that sees the slot's record sees it whole.
  const_cast<internal::TypeSlot*>(type.slot_)->record.store(records.back().get(), std::memory_order_release);
  return type;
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
    // The constructor is private, so std::make_unique could not reach it; this class is a friend.
    modules.insert(modules.begin(), std::unique_ptr<TypeModule>(new TypeModule(kCoreModuleName)));
    return modules.front().get();
  }();
  return *core;
}

TypeModule& TypeRegistry::LoadModule(const std::string& name) {
  (void)Core();  // made before any other module
  auto& modules = TheRegistry().modules;
  // Asking for the core's own name returns the core, which is already in the list.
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

// A type never asked about before gets a slot here, and the result is null until it is registered.
const TypeRegistry::Record* TypeRegistry::Find(const std::type_info& info) noexcept {
  return Type(internal::SlotOf(info)).Record();
}

// Goes through Find, so it adds one to the core's lookup count.
const TypeRegistry::Record* TypeRegistry::FindByName(std::string_view name) {
  return Core().Find(name).Record();
}

std::size_t TypeRegistry::Count() { return TheRegistry().records.size(); }

std::vector<Type> TypeRegistry::RegisteredTypes() {
  std::vector<Type> types;
  for (const auto& record : TheRegistry().records) types.push_back(record->type);
  return types;
}

const TypeRegistry::BuiltIn* TypeRegistry::FindBuiltIn(const std::type_info& info) noexcept {
  return Type(internal::SlotOf(info)).BuiltIn();
}

void TypeRegistry::DeclareComposite(Type type, BuiltIn built_in) {
  // The check must come first, because the slot is dereferenced right after it.
  if (!type || !built_in.element) throw ArgumentNullError("A composite type and its element type are both needed.");
  SetBuiltIn(*type.slot_, std::move(built_in));
}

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
  // The slots are emptied before the records are destroyed; otherwise they would point at freed
  // memory. Record pointers and references to modules other than the core obtained earlier are
  // dangling after this call.
  for (const auto& record : registry.records)
    const_cast<internal::TypeSlot*>(record->type.slot_)->record.store(nullptr, std::memory_order_release);
  registry.records.clear();
  registry.modules.resize(1);  // the core
  core.Clear();
}

// --- slots

const internal::TypeSlot* internal::SlotOf(const std::type_info& info) noexcept {
  // A few recent classes per thread by the address of their type_info (which never moves), so a
  // walk that meets objects of a handful of classes through OfObject locks nothing.
  constexpr std::size_t kWays = 64;
  struct Recent {
    const std::type_info* info[kWays];
    const TypeSlot* slot[kWays];
  };
  // Starts zeroed, so an unused entry holds a null address and cannot match. Entries never go
  // stale: slots live forever, and a reset changes only the record inside a slot.
  thread_local Recent recent{};
  // Drops the low four bits, which alignment tends to make equal, then picks one of 64 entries:
  // address 0x1230 gives 0x123, or 291, and so entry 35. Addresses 1024 bytes apart share an entry
  // and displace each other, which costs a table lookup but never gives a wrong slot.
  const auto at = (reinterpret_cast<std::uintptr_t>(&info) >> 4) % kWays;
  if (recent.info[at] == &info) return recent.slot[at];
  // The table compares type identity, not addresses, so two type_info objects for the same type
  // still lead to one slot.
  const auto* slot = FindOrMakeSlot(info);
  recent.info[at] = &info;
  recent.slot[at] = slot;
  return slot;
}

// Leaves the slot in the caller's variable, so the caller can skip the lookup next time.
const internal::TypeSlot* internal::RememberSlot(std::atomic<const TypeSlot*>& memory,
                                                  const std::type_info& info) noexcept {
  const auto* slot = SlotOf(info);
  memory.store(slot, std::memory_order_release);  // threads racing here store the same slot
  return slot;
}

}  // namespace engine
