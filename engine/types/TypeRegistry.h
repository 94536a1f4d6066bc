#pragma once
// Where classes are registered for the run-time type facility (see Type.h), grouped in modules.
//
// The engine's own module, the core, comes first; modules loaded later follow in load order. A
// class belongs to the one module that registered it; a name is unique within its module, and two
// modules may each give a class the same name. The engine's own lookup by name (Type::ByName,
// FindByName) asks the core only; a module answers for its own types (TypeModule::Find).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/Entity.h"
#include "engine/types/MethodDescription.h"
#include "engine/types/Type.h"
#include "engine/types/TypeKind.h"

namespace engine {

class FieldDescription;
class PropertyDescription;
class TypeModule;
template <class T>
class TypeDeclaration;

// One value of an enumeration and its name, as an enumeration is registered.
struct EnumValue {
  std::int64_t value;
  std::string name;
};

// What the registry knows of one registered class (TypeRegistry::Record).
struct TypeRecord {
  using Upcast = std::shared_ptr<void> (*)(const std::shared_ptr<void>&);
  using RawUpcast = void* (*)(void*);
  struct BaseLink {
    Type base;
    Upcast upcast;         // from a pointer to the class to a pointer to that base
    RawUpcast raw_upcast;  // the same for a plain address
  };
  std::string name;
  std::string short_name;  // the name after its last "::" or "." (Type::ShortName)
  Type type;
  std::vector<BaseLink> bases;
  std::shared_ptr<void> (*create)() = nullptr;
  Ref<Component> (*add_to)(Entity&) = nullptr;
  bool is_component = false;
  const TypeModule* module = nullptr;  // the module that registered the class
  std::vector<MethodDescription> methods;     // in declaration order
  bool is_enum = false;
  std::vector<std::string> enum_names;  // an enumeration's value names, in ascending order of value
  std::vector<EnumValue> enum_values;   // the same with their numbers
  TypeKind kind = TypeKind::Class;
  // The members the class declares itself, in declaration order.
  std::vector<std::shared_ptr<const FieldDescription>> fields;
  std::vector<std::shared_ptr<const PropertyDescription>> properties;
};

// What the facility knows of a type that nobody registers: the numbers, texts, text builders and
// sequences, with their short names pinned (see Type::ShortName).
struct BuiltInType {
  std::string name;  // empty for a sequence, an array or a reference, whose names follow their element's
  TypeKind kind;
  Type element;            // a sequence's or an array's element type, a reference's object type
  std::size_t length = 0;  // an array's number of items
};

class TypeRegistry {
 public:
  using Record = TypeRecord;
  using BuiltIn = BuiltInType;

  // Registers T in the core module (TypeModule::Register).
  template <class T, class... Bases>
  static Type Register(std::string name, std::vector<MethodDescription> methods = {});
  // The same with its kind and members, declared in a TypeDeclaration<T> (TypeDeclaration.h).
  template <class T, class... Bases, class Declaration>
    requires std::is_same_v<Declaration, TypeDeclaration<T>>
  static Type Register(std::string name, Declaration declaration);
  // Registers the enumeration E in the core module (TypeModule::RegisterEnum).
  template <class E>
    requires std::is_enum_v<E>
  static Type RegisterEnum(std::string name, std::vector<EnumValue> values);

  // The engine's own module: what a lookup of a type by name asks first.
  [[nodiscard]] static TypeModule& Core();
  // Loads (creates) a further module, or returns the one of that name.
  static TypeModule& LoadModule(const std::string& name);
  // Every module in load order, the core module first.
  [[nodiscard]] static std::vector<TypeModule*> Modules();

  // The record of a registered class, in whichever module, or null: read from the type's slot, so
  // no name is hashed. A type registered after it was first looked up is found from then on.
  [[nodiscard]] static const Record* Find(Type type) noexcept { return type.Record(); }
  // The same for a type known only by its type_info, whose slot is looked up first.
  [[nodiscard]] static const Record* Find(const std::type_info& info) noexcept;
  // The record of the class the core module registered under that name, or null.
  [[nodiscard]] static const Record* FindByName(std::string_view name);
  // Registered classes, all modules together.
  [[nodiscard]] static std::size_t Count();
  // Every registered class and enumeration, in no particular order.
  [[nodiscard]] static std::vector<Type> RegisteredTypes();

  // The built-in record of a type, or null; it stays put for the life of the program.
  [[nodiscard]] static const BuiltIn* FindBuiltIn(Type type) noexcept { return type.BuiltIn(); }
  [[nodiscard]] static const BuiltIn* FindBuiltIn(const std::type_info& info) noexcept;

  // Makes `sequence` known as a sequence of `element` (a built-in type: not registered, not
  // forgotten by a reset). Member declarations and boxing call it; any thread may.
  static void DeclareSequence(Type sequence, Type element);
  // The same for an array of `length` items of `element`, and for a reference to engine objects of
  // the class `target`.
  static void DeclareArray(Type array, Type element, std::size_t length);
  static void DeclareReference(Type reference, Type target);

  // Forgets every registration and every module but the core, which is left empty; test fixtures
  // call this so tests never depend on their order. Types keep their slots and indexes (a type
  // named again finds the same slot, now unregistered) and the built-in types stay known.
  static void ResetForTests();

 private:
  static void DeclareComposite(Type type, BuiltIn built_in);
};

// One module's types.
class TypeModule {
 public:
  TypeModule(const TypeModule&) = delete;
  TypeModule& operator=(const TypeModule&) = delete;

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }

  // Registers T under `name` with its direct bases and its methods, in declaration order.
  // Registering the same class again in the same way changes nothing; registering a registered
  // class again otherwise (another name, module, bases or methods), a name this module already
  // gives another class, or an empty name is an argument error.
  template <class T, class... Bases>
  Type Register(std::string name, std::vector<MethodDescription> methods = {}) {
    auto record = MakeRecord<T, Bases...>(std::move(name));
    record.methods = std::move(methods);
    return Add(std::move(record));
  }
  // The same with the class's kind and members, declared in a TypeDeclaration<T> (defined in
  // TypeDeclaration.h).
  template <class T, class... Bases, class Declaration>
    requires std::is_same_v<Declaration, TypeDeclaration<T>>
  Type Register(std::string name, Declaration declaration);

  // Registers the enumeration E under `name` with its values' names, given in any order. An
  // enumeration is not created by name. Conflicts as for Register.
  template <class E>
    requires std::is_enum_v<E>
  Type RegisterEnum(std::string name, std::vector<EnumValue> values) {
    TypeRegistry::Record record;
    record.name = std::move(name);
    record.type = Type::Of<E>();
    record.is_enum = true;
    record.kind = TypeKind::Enumeration;
    record.enum_values = SortedByValue(std::move(values));
    for (const auto& value : record.enum_values) record.enum_names.push_back(value.name);
    return Add(std::move(record));
  }

  // The type this module registered under exactly that name, or null. Every call counts as one
  // lookup (LookupCount), so a caller's cache can be seen to work.
  [[nodiscard]] Type Find(std::string_view name) const;
  [[nodiscard]] std::size_t LookupCount() const noexcept { return lookups_.load(std::memory_order_relaxed); }

 private:
  friend class TypeRegistry;

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };

  explicit TypeModule(std::string name) : name_(std::move(name)) {}

  template <class T, class... Bases>
  static TypeRegistry::Record MakeRecord(std::string name) {
    static_assert((std::is_base_of_v<Bases, T> && ...), "every listed base must be a base of the class");
    TypeRegistry::Record record;
    record.name = std::move(name);
    record.type = Type::Of<T>();
    (record.bases.push_back({Type::Of<Bases>(), &UpcastTo<T, Bases>, &RawUpcastTo<T, Bases>}), ...);
    record.is_component = std::is_base_of_v<Component, T>;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      if constexpr (std::is_base_of_v<Component, T>)
        record.add_to = [](Entity& entity) { return Ref<Component>(entity.Add<T>()); };
      else
        record.create = [] { return std::static_pointer_cast<void>(std::make_shared<T>()); };
    }
    return record;
  }
  template <class T, class B>
  static std::shared_ptr<void> UpcastTo(const std::shared_ptr<void>& object) {
    return std::static_pointer_cast<B>(std::static_pointer_cast<T>(object));
  }
  template <class T, class B>
  static void* RawUpcastTo(void* object) {
    return static_cast<B*>(static_cast<T*>(object));
  }
  static std::vector<EnumValue> SortedByValue(std::vector<EnumValue> values);
  Type Add(TypeRegistry::Record record);
  void Clear();

  std::string name_;
  std::unordered_map<std::string, Type, NameHash, std::equal_to<>> by_name_;
  // Lookups may come from any thread once registration is over.
  mutable std::atomic<std::size_t> lookups_{0};
};

namespace internal {
// The part of a qualified name after its last "::" or "." outside template arguments.
[[nodiscard]] std::string WithoutNamespace(std::string_view name);
}  // namespace internal

template <class T, class... Bases>
Type TypeRegistry::Register(std::string name, std::vector<MethodDescription> methods) {
  return Core().Register<T, Bases...>(std::move(name), std::move(methods));
}

template <class E>
  requires std::is_enum_v<E>
Type TypeRegistry::RegisterEnum(std::string name, std::vector<EnumValue> values) {
  return Core().RegisterEnum<E>(std::move(name), std::move(values));
}

}  // namespace engine
