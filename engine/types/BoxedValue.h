#pragma once
// A value of any kind the run-time type facility describes, boxed with its exact kind: a bool, an
// integer of one width, a float, a double, a text, a text builder, an enumeration value, a sequence
// (its element type and items), an object, or none. Code that walks objects by their description
// reads and writes members as boxed values (see MemberDescriptions.h).
//
// Kinds are exact: a boxed int32 is not a boxed int64, a boxed float is not a boxed double, and
// asking for another kind is an invalid cast. Objects are boxed by reference: the box shares the
// object; texts, numbers, enumeration values and sequences are copies. A text builder is boxed by
// reference too, as the builder it is.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/Errors.h"
#include "engine/types/TextBuilder.h"
#include "engine/types/Type.h"

namespace engine {

enum class ValueKind {
  None, Bool, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float, Double,
  Text, TextBuilder, Enumeration, Sequence, Object,
};

[[nodiscard]] const char* ValueKindName(ValueKind kind) noexcept;

// The C++ types boxed as a number of their own kind: bool, the fixed-width integers (any integer
// type counts as the fixed-width one of its size and sign) and the two floating-point types. Plain
// and wide characters are not numbers here.
template <class T>
concept BoxableNumber =
    std::same_as<T, bool> || std::same_as<T, float> || std::same_as<T, double> ||
    (std::integral<T> && !std::same_as<T, char> && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
     !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && sizeof(T) <= 8);

namespace internal {
// The fixed-width type a number is boxed as.
template <class T>
struct CanonicalNumber {
  using type = T;
};
template <std::integral T>
  requires(!std::same_as<T, bool>)
struct CanonicalNumber<T> {
  using type = std::conditional_t<
      std::is_signed_v<T>,
      std::conditional_t<sizeof(T) == 1, std::int8_t,
                         std::conditional_t<sizeof(T) == 2, std::int16_t,
                                            std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>>>,
      std::conditional_t<sizeof(T) == 1, std::uint8_t,
                         std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                            std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>>;
};
}  // namespace internal

template <class T>
using CanonicalNumber = typename internal::CanonicalNumber<T>::type;

class BoxedValue {
 public:
  // An enumeration value: its type and its number.
  struct EnumValue {
    Type type;
    std::int64_t number = 0;
    friend bool operator==(const EnumValue&, const EnumValue&) = default;
  };
  // A sequence: its own type, its element type and its items (each boxed).
  struct Sequence {
    Type type;
    Type element;
    std::vector<BoxedValue> items;
  };
  // An object, kept alive by the box. `address` points at the object as its actual class (`type`);
  // `as_boxed` at the same object as the class it was boxed as (`boxed_as`), so it can be unboxed
  // as that class even when the actual class is not registered.
  struct ObjectRef {
    Type type;
    void* address = nullptr;
    Type boxed_as;
    std::shared_ptr<void> as_boxed;
  };

  // None.
  BoxedValue() = default;
  BoxedValue(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  template <BoxableNumber T>
  BoxedValue(T number) : value_(static_cast<CanonicalNumber<T>>(number)) {}  // NOLINT(google-explicit-constructor)
  BoxedValue(std::string text) : value_(std::move(text)) {}              // NOLINT(google-explicit-constructor)
  BoxedValue(std::string_view text) : value_(std::string(text)) {}       // NOLINT(google-explicit-constructor)
  BoxedValue(const char* text) : value_(std::string(text ? text : "")) {}  // NOLINT(google-explicit-constructor)

  // A text builder by reference; null is none.
  [[nodiscard]] static BoxedValue OfBuilder(std::shared_ptr<TextBuilder> builder);
  [[nodiscard]] static BoxedValue OfEnum(Type type, std::int64_t number);
  template <class E>
    requires std::is_enum_v<E>
  [[nodiscard]] static BoxedValue OfEnum(E value) {
    return OfEnum(Type::Of<E>(), static_cast<std::int64_t>(value));
  }
  [[nodiscard]] static BoxedValue OfSequence(Type type, Type element, std::vector<BoxedValue> items);
  // An object by reference; null is none. For a polymorphic class the box knows the object's
  // actual class.
  template <class T>
  [[nodiscard]] static BoxedValue OfObject(const std::shared_ptr<T>& object) {
    if (!object) return {};
    using Plain = std::remove_const_t<T>;
    Plain* pointer = const_cast<Plain*>(object.get());
    ObjectRef ref;
    ref.boxed_as = Type::Of<Plain>();
    ref.as_boxed = std::shared_ptr<void>(object, static_cast<void*>(pointer));
    if constexpr (std::is_polymorphic_v<Plain>) {
      ref.type = Type::OfObject(*pointer);
      ref.address = dynamic_cast<void*>(pointer);
    } else {
      ref.type = ref.boxed_as;
      ref.address = pointer;
    }
    return BoxedValue(std::move(ref));
  }

  // An object of exactly `type` at `object` (made by Type::CreateUntyped, say); null is none.
  [[nodiscard]] static BoxedValue OfUntypedObject(Type type, std::shared_ptr<void> object) {
    if (!object) return {};
    ObjectRef ref;
    ref.type = type;
    ref.boxed_as = type;
    ref.address = object.get();
    ref.as_boxed = std::move(object);
    return BoxedValue(std::move(ref));
  }

  [[nodiscard]] ValueKind Kind() const noexcept { return static_cast<ValueKind>(value_.index()); }
  [[nodiscard]] bool IsNone() const noexcept { return value_.index() == 0; }
  // The exact type of the value (the object's actual class for an object); null for none.
  [[nodiscard]] Type ValueType() const;

  // The number or text of exactly the kind of T (T a boxable number or std::string); anything
  // else is an invalid cast that names both kinds.
  template <class T>
  [[nodiscard]] const CanonicalNumber<T>& Get() const
    requires BoxableNumber<T>
  {
    return GetExact<CanonicalNumber<T>>();
  }
  template <class T>
  [[nodiscard]] const std::string& Get() const
    requires std::same_as<T, std::string>
  {
    return GetExact<std::string>();
  }
  template <class T>
  [[nodiscard]] bool Is() const noexcept {
    if constexpr (BoxableNumber<T>) return std::holds_alternative<CanonicalNumber<T>>(value_);
    else return std::holds_alternative<T>(value_);
  }

  // The builder of a boxed text builder; invalid cast for any other kind.
  [[nodiscard]] const std::shared_ptr<TextBuilder>& Builder() const { return GetExact<std::shared_ptr<TextBuilder>>(); }
  [[nodiscard]] const EnumValue& Enum() const { return GetExact<EnumValue>(); }
  [[nodiscard]] const Sequence& Items() const { return *GetExact<std::shared_ptr<const Sequence>>(); }
  [[nodiscard]] const ObjectRef& Object() const { return GetExact<ObjectRef>(); }

  // The object as a T: the class it was boxed as or its actual class, or a registered base of
  // its actual class. None gives null; another kind or an unrelated class is an invalid cast.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> ObjectAs() const {
    if (IsNone()) return nullptr;
    const ObjectRef& ref = Object();
    const Type target = Type::Of<std::remove_const_t<T>>();
    if (ref.boxed_as == target) return std::static_pointer_cast<T>(ref.as_boxed);
    void* adjusted = ref.type.AdjustAddress(ref.address, target);
    if (!adjusted) throw InvalidCastError("A boxed " + ref.type.Name() + " is not a " + target.Name() + ".");
    return std::shared_ptr<T>(ref.as_boxed, static_cast<T*>(adjusted));
  }
  // Where an object's members are read: its actual class when that is registered, else the class
  // it was boxed as, with the object's address as that class. For none or another kind, a null type.
  struct DescribedObject {
    Type type;
    void* address = nullptr;
  };
  [[nodiscard]] DescribedObject Described() const noexcept;

  // The value's text: "true" / "false"; integers in decimal; floats and doubles as the shortest
  // text that reads back to the same number; a text or a builder's text as it is; an enumeration
  // value's registered name (its number when it has none); for a sequence or an object the short
  // name of its type; "null" for none.
  [[nodiscard]] std::string ToText() const;
  // Appends ToText() to `out` (no temporary for numbers).
  void AppendText(std::string& out) const;

  // Same kind and equal value; objects and builders are equal when they are the same one.
  friend bool operator==(const BoxedValue& a, const BoxedValue& b);

 private:
  using Storage = std::variant<std::monostate, bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
                               std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, float, double, std::string,
                               std::shared_ptr<TextBuilder>, EnumValue, std::shared_ptr<const Sequence>, ObjectRef>;

  explicit BoxedValue(ObjectRef ref) : value_(std::move(ref)) {}
  template <class A>
  [[nodiscard]] const A& GetExact() const {
    if (const A* value = std::get_if<A>(&value_)) return *value;
    ThrowWrongKind(static_cast<ValueKind>(IndexOf<A>()));
  }
  template <class A, std::size_t I = 0>
  [[nodiscard]] static constexpr std::size_t IndexOf() noexcept {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Storage>, A>) return I;
    else return IndexOf<A, I + 1>();
  }
  [[noreturn]] void ThrowWrongKind(ValueKind wanted) const;

  Storage value_;
};

// The shortest text that reads back to exactly the same number ("nan", "inf" and "-inf" for the
// values that are no numbers).
void AppendRoundTrip(std::string& out, float value);
void AppendRoundTrip(std::string& out, double value);

}  // namespace engine
