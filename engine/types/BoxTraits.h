#pragma once
// How the C++ type of a member is boxed and unboxed, and which run-time type it is declared as:
//
//   bool, integers, float, double      the number of its exact kind; declared as itself
//   std::string                        a text
//   TextBuilder                        a builder (a copy of it); declared as TextBuilder
//   std::shared_ptr<TextBuilder>       the builder itself, null as none; declared as TextBuilder
//   an enumeration E                   its value; declared as E (register E to name its values)
//   std::vector<E>                     a sequence of E; declared as the sequence type
//   std::array<E, N>                   a sequence of N items of E; declared as the array type
//   engine::Ref<X>                     the live object, a destroyed one as none; declared as Ref<X>
//   std::shared_ptr<X>                 the object itself, null as none; declared as X
//   a class X held by value            a copy of the object; declared as X
//   BoxedValue                         as it is (the member declares its type itself)
//
// Unboxing asks for the exact kind the member holds: a value of another kind is an invalid cast
// whose text names both.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/types/BoxedValue.h"
#include "engine/types/HeldObjects.h"
#include "engine/types/TypeKind.h"
#include "engine/types/TypeRegistry.h"

namespace engine {

template <class M>
struct BoxTraits;

template <BoxableNumber M>
struct BoxTraits<M> {
  static Type DeclaredType() { return Type::Of<M>(); }
  static BoxedValue Box(M value) { return BoxedValue(value); }
  static M Unbox(const BoxedValue& value) { return static_cast<M>(value.Get<M>()); }
};

template <>
struct BoxTraits<std::string> {
  static Type DeclaredType() { return Type::Of<std::string>(); }
  static BoxedValue Box(const std::string& value) { return BoxedValue(value); }
  static std::string Unbox(const BoxedValue& value) { return value.Get<std::string>(); }
};

template <>
struct BoxTraits<std::shared_ptr<TextBuilder>> {
  static Type DeclaredType() { return Type::Of<TextBuilder>(); }
  static BoxedValue Box(const std::shared_ptr<TextBuilder>& value) { return BoxedValue::OfBuilder(value); }
  static std::shared_ptr<TextBuilder> Unbox(const BoxedValue& value) {
    return value.IsNone() ? nullptr : value.Builder();
  }
};

template <>
struct BoxTraits<TextBuilder> {
  static Type DeclaredType() { return Type::Of<TextBuilder>(); }
  static BoxedValue Box(const TextBuilder& value) { return BoxedValue::OfBuilder(std::make_shared<TextBuilder>(value)); }
  static TextBuilder Unbox(const BoxedValue& value) { return *value.Builder(); }
};

template <class E>
  requires std::is_enum_v<E>
struct BoxTraits<E> {
  static Type DeclaredType() { return Type::Of<E>(); }
  static BoxedValue Box(E value) { return BoxedValue::OfEnum(value); }
  static E Unbox(const BoxedValue& value) {
    const auto& boxed = value.Enum();
    if (boxed.type != Type::Of<E>())
      throw InvalidCastError("A boxed " + boxed.type.Name() + " value is not a " + Type::Of<E>().Name() + " value.");
    return static_cast<E>(boxed.number);
  }
};

template <class E>
struct BoxTraits<std::vector<E>> {
  static Type DeclaredType() {
    const Type type = Type::Of<std::vector<E>>();
    TypeRegistry::DeclareSequence(type, BoxTraits<E>::DeclaredType());
    return type;
  }
  static BoxedValue Box(const std::vector<E>& value) {
    std::vector<BoxedValue> items;
    items.reserve(value.size());
    for (const auto& item : value) items.push_back(BoxTraits<E>::Box(item));
    return BoxedValue::OfSequence(DeclaredType(), BoxTraits<E>::DeclaredType(), std::move(items));
  }
  static std::vector<E> Unbox(const BoxedValue& value) {
    std::vector<E> out;
    const auto& sequence = value.Items();
    out.reserve(sequence.items.size());
    for (const auto& item : sequence.items) out.push_back(BoxTraits<E>::Unbox(item));
    return out;
  }

};

template <class E, std::size_t N>
struct BoxTraits<std::array<E, N>> {
  static Type DeclaredType() {
    const Type type = Type::Of<std::array<E, N>>();
    TypeRegistry::DeclareArray(type, BoxTraits<E>::DeclaredType(), N);
    return type;
  }
  static BoxedValue Box(const std::array<E, N>& value) {
    std::vector<BoxedValue> items;
    items.reserve(N);
    for (const auto& item : value) items.push_back(BoxTraits<E>::Box(item));
    return BoxedValue::OfSequence(DeclaredType(), BoxTraits<E>::DeclaredType(), std::move(items));
  }
  // Exactly N items, else an argument error.
  static std::array<E, N> Unbox(const BoxedValue& value) {
    const auto& sequence = value.Items();
    if (sequence.items.size() != N)
      throw ArgumentError("An array of " + std::to_string(N) + " items cannot take " +
                          std::to_string(sequence.items.size()) + ".");
    std::array<E, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = BoxTraits<E>::Unbox(sequence.items[i]);
    return out;
  }
};

// An engine object by its handle: boxed as the live object (a destroyed one is none, as the handle
// tests it); declared as the reference type, whose item type is X.
template <class X>
struct BoxTraits<Ref<X>> {
  static Type DeclaredType() {
    const Type type = Type::Of<Ref<X>>();
    TypeRegistry::DeclareReference(type, Type::Of<std::remove_const_t<X>>());
    return type;
  }
  static BoxedValue Box(const Ref<X>& value) { return BoxedValue::OfObject(value.Lock()); }
  static Ref<X> Unbox(const BoxedValue& value) { return Ref<X>(value.ObjectAs<X>()); }
};

template <class X>
  requires(std::is_class_v<X> && !std::is_same_v<std::remove_const_t<X>, TextBuilder>)
struct BoxTraits<std::shared_ptr<X>> {
  static Type DeclaredType() { return Type::Of<std::remove_const_t<X>>(); }
  static BoxedValue Box(const std::shared_ptr<X>& value) { return BoxedValue::OfObject(value); }
  static std::shared_ptr<X> Unbox(const BoxedValue& value) { return value.ObjectAs<X>(); }
};

template <>
struct BoxTraits<BoxedValue> {
  static BoxedValue Box(const BoxedValue& value) { return value; }
  static BoxedValue Unbox(const BoxedValue& value) { return value; }
};

// A class held by value: boxed as a copy of the object.
template <class X>
  requires(std::is_class_v<X> && std::is_copy_constructible_v<X> && !std::is_same_v<X, std::string> &&
           !std::is_same_v<X, TextBuilder> && !std::is_same_v<X, BoxedValue> &&
           !internal::kSpecializes<X, std::shared_ptr> && !internal::kSpecializes<X, std::vector> &&
           !internal::kSpecializes<X, Ref> && !internal::kIsStdArray<X>)
struct BoxTraits<X> {
  static Type DeclaredType() { return Type::Of<X>(); }
  static BoxedValue Box(const X& value) { return BoxedValue::OfObject(std::make_shared<X>(value)); }
  static X Unbox(const BoxedValue& value) {
    const auto object = value.ObjectAs<X>();
    if (!object) throw InvalidCastError("None cannot be unboxed as a " + Type::Of<X>().Name() + " held by value.");
    return *object;
  }
};

}  // namespace engine
