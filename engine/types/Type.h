#pragma once
// The run-time type facility: a class identity that can be compared, hashed, named, found by its
// registered name, tested for derivation and, for registered classes, default-constructed, with the
// module that registered it, its kind, its fields, properties and methods and, for an enumeration,
// its value names. Members are read and written as boxed values (BoxedValue.h, MemberDescriptions.h).
//
// Any class has a Type (Type::Of<T>()), registered or not; registration (TypeRegistry::Register,
// TypeModule::Register) adds what C++ cannot find out at run time: the name the class is looked up
// by, its bases, its methods and a factory. Registration happens on the main thread, normally at
// start-up; lookups may come from any thread afterwards.
//
// A Type points at its type's slot (internal::TypeSlot), which is made the first time the type is
// named and holds what the registry knows of it; a query reads the slot instead of hashing the
// type's name. Only a type met through an object whose class is known at run time alone
// (Type::OfObject) is looked up by its identity, once per thread and class.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "engine/Errors.h"
#include "engine/Object.h"
#include "engine/types/MethodDescription.h"
#include "engine/types/TypeKind.h"

namespace engine {

class Component;
class Entity;
class ListedField;
class ListedProperty;
class TypeModule;
struct TypeRecord;
struct BuiltInType;

namespace internal {
// One C++ type as the facility knows it. Made on first use and kept for the life of the program:
// a registry reset empties `record` but keeps the slot and its index, as the world keeps its
// services' slot numbers.
struct TypeSlot {
  const std::type_info* info;
  std::size_t index;  // dense from 0, in the order types are first named
  std::atomic<const TypeRecord*> record{nullptr};     // while the type is registered
  std::atomic<const BuiltInType*> built_in{nullptr};  // set once for a built-in type; never reset
};
// The slot of a type, made when the type is first named; any thread may ask.
[[nodiscard]] const TypeSlot* SlotOf(const std::type_info& info) noexcept;
// Type::Of's memory of T's slot: constant-initialised, filled on first use, so the common call is
// one load that inlines.
template <class T>
inline std::atomic<const TypeSlot*> slot_of_class{nullptr};
// Fills `memory` with the slot of `info` and returns it.
const TypeSlot* RememberSlot(std::atomic<const TypeSlot*>& memory, const std::type_info& info) noexcept;
}  // namespace internal

class Type {
 public:
  // The null type.
  Type() = default;
  Type(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)

  // Each T finds its slot once; later calls read it from memory.
  template <class T>
  [[nodiscard]] static Type Of() noexcept {
    auto& memory = internal::slot_of_class<std::remove_cv_t<T>>;
    const auto* slot = memory.load(std::memory_order_acquire);
    if (!slot) [[unlikely]]
      slot = internal::RememberSlot(memory, typeid(T));
    return Type(slot);
  }
  // The type of the object's actual class (its most derived class, for a polymorphic class).
  template <class T>
  [[nodiscard]] static Type OfObject(const T& object) noexcept {
    if constexpr (std::is_polymorphic_v<T>) {
      const std::type_info& actual = typeid(object);
      if (&actual != &typeid(T)) return Type(internal::SlotOf(actual));
    }
    return Of<T>();
  }
  // The type the engine's own module registered under exactly this name, or null; the other
  // modules answer for their own types (TypeModule::Find).
  [[nodiscard]] static Type ByName(std::string_view name);

  [[nodiscard]] bool IsNull() const noexcept { return slot_ == nullptr; }
  explicit operator bool() const noexcept { return slot_ != nullptr; }
  [[nodiscard]] const std::type_info* TypeInfo() const noexcept { return slot_ ? slot_->info : nullptr; }

  // The type's own number, for tables indexed by type (TypeTable.h): dense from 0 in the order
  // types are first named, fixed for the life of the program (a registry reset keeps it) and the
  // same for every Type of one C++ type. kNoIndex for the null type.
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
  [[nodiscard]] std::size_t Index() const noexcept { return slot_ ? slot_->index : kNoIndex; }

  [[nodiscard]] bool IsRegistered() const;
  // The registered name; for a built-in type its pinned name (see ShortName); for any other
  // class its C++ name; "" for the null type.
  [[nodiscard]] std::string Name() const;
  // The name without namespace, as object dumps print it. Pinned for the built-in types: "bool",
  // "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64", "float", "double",
  // "string", "TextBuilder", "Sequence" (SequenceBase); a sequence is its element's short name +
  // "[]" ("int32[]"); a registered class its registered name after the last "::" or "."; any
  // other class its C++ name without the namespaces in front.
  [[nodiscard]] std::string ShortName() const;
  // Primitive, Text, TextBuilder, Sequence, UntypedSequence, Array or ObjectReference for the
  // built-in types (a reference or an array is named "Ref<X>" or "E[N]"); Enumeration
  // for a registered enumeration; a registered class's declared kind (Class unless it was declared
  // a Struct or an Interface); Class for any type nobody registered.
  [[nodiscard]] TypeKind Kind() const;
  // A sequence's or an array's element type, an object reference's object class; null for any
  // other type.
  [[nodiscard]] Type ItemType() const;
  // The registered direct bases, in registration order.
  [[nodiscard]] std::vector<Type> Bases() const;
  // The module that registered the class; null when it is not registered.
  [[nodiscard]] const TypeModule* Module() const;
  // The registered methods, in declaration order; empty when none were declared. The list lives as
  // long as the registration.
  [[nodiscard]] const std::vector<MethodDescription>& Methods() const;

  // Registered as an enumeration.
  [[nodiscard]] bool IsEnum() const;
  // An enumeration's value names in ascending order of value; empty for any other type.
  [[nodiscard]] const std::vector<std::string>& EnumNames() const;
  // The name of an enumeration's value, or null when the number has none (or this is no
  // registered enumeration).
  [[nodiscard]] const std::string* EnumNameOf(std::int64_t number) const;

  // The fields that `flags` selects (MemberDescription::Matches): the class's own in declaration
  // order, then each registered base's (in the order the bases were registered, each followed by
  // its own bases'). Empty for a type without registered members. The handles need
  // engine/types/MemberDescriptions.h.
  [[nodiscard]] std::vector<ListedField> Fields(MemberFilter flags) const;
  // The first of them with that name.
  [[nodiscard]] std::optional<ListedField> FindField(std::string_view name, MemberFilter flags) const;
  // The properties in the same order.
  [[nodiscard]] std::vector<ListedProperty> Properties(MemberFilter flags) const;
  [[nodiscard]] std::optional<ListedProperty> FindProperty(std::string_view name, MemberFilter flags) const;

  // The address of the `target` part of an object of this type that lies at `address`: the same
  // address for this type itself, else through registered bases; null when `target` is neither.
  [[nodiscard]] void* AdjustAddress(void* address, Type target) const;

  // Strictly derived from `base`, through registered bases. A type is not its own subclass.
  [[nodiscard]] bool DerivesFrom(Type base) const;
  // A value of `other` can be used as this type: the same type, or a subclass of it.
  [[nodiscard]] bool CanHoldValueOf(Type other) const;

  // Registered as a component class (made with AddComponentTo, never with Create).
  [[nodiscard]] bool IsComponent() const;
  // Registered with a default constructor (a concrete class that is not a component).
  [[nodiscard]] bool CanCreate() const;
  // A default-constructed instance seen as a B (this type itself or a registered base of it).
  // Not registered or without a default constructor: not supported; a component class: invalid
  // operation; B neither this type nor one of its registered bases: invalid cast.
  template <class B>
  [[nodiscard]] std::shared_ptr<B> Create() const {
    return std::static_pointer_cast<B>(CreateAs(Type::Of<B>()));
  }
  // A default-constructed instance of exactly this type, for code that knows types only at run time
  // (loaders). Errors as for Create.
  [[nodiscard]] std::shared_ptr<void> CreateUntyped() const { return CreateAs(*this); }
  // Adds a default-constructed component of this class to `entity`. Not a registered component class
  // that can be default-constructed: invalid operation.
  Ref<Component> AddComponentTo(Entity& entity) const;

  // One slot per C++ type, so the slots compare.
  friend bool operator==(const Type& a, const Type& b) noexcept { return a.slot_ == b.slot_; }

 private:
  friend class TypeRegistry;
  friend class TypeModule;
  explicit Type(const internal::TypeSlot* slot) noexcept : slot_(slot) {}
  [[nodiscard]] const TypeRecord* Record() const noexcept {
    return slot_ ? slot_->record.load(std::memory_order_acquire) : nullptr;
  }
  [[nodiscard]] const BuiltInType* BuiltIn() const noexcept {
    return slot_ ? slot_->built_in.load(std::memory_order_acquire) : nullptr;
  }
  [[nodiscard]] std::shared_ptr<void> CreateAs(Type target) const;

  const internal::TypeSlot* slot_ = nullptr;
};

// Prints the type's name, for logs and test messages.
std::ostream& operator<<(std::ostream& out, const Type& type);

}  // namespace engine

template <>
struct std::hash<engine::Type> {
  std::size_t operator()(const engine::Type& type) const noexcept { return std::hash<std::size_t>{}(type.Index()); }
};
