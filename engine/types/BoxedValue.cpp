/*
 * Builds boxed values and answers for their type, text and equality. The factories start from an
 * empty box, which reads as none, and fill its variant; ValueType, AppendText and the equality
 * operator then visit that variant and branch on the alternative held. An alternative without a
 * branch of its own falls into the last else of each visitor, so adding one means checking all
 * three.
 */
#include "engine/types/BoxedValue.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace engine {

const char* ValueKindName(ValueKind kind) noexcept {
  switch (kind) {
    case ValueKind::None: return "none";
    case ValueKind::Bool: return "bool";
    case ValueKind::Int8: return "int8";
    case ValueKind::UInt8: return "uint8";
    case ValueKind::Int16: return "int16";
    case ValueKind::UInt16: return "uint16";
    case ValueKind::Int32: return "int32";
    case ValueKind::UInt32: return "uint32";
    case ValueKind::Int64: return "int64";
    case ValueKind::UInt64: return "uint64";
    case ValueKind::Float: return "float";
    case ValueKind::Double: return "double";
    case ValueKind::Text: return "text";
    case ValueKind::TextBuilder: return "text builder";
    case ValueKind::Enumeration: return "enumeration value";
    case ValueKind::Sequence: return "sequence";
    case ValueKind::Object: return "object";
  }
  return "?";
}

BoxedValue BoxedValue::OfBuilder(std::shared_ptr<TextBuilder> builder) {
  BoxedValue boxed;
  // A null builder leaves the box empty, so the visitors below can dereference a held builder
  // without a test.
  if (builder) boxed.value_ = std::move(builder);
  return boxed;
}

BoxedValue BoxedValue::OfEnum(Type type, std::int64_t number) {
  if (!type) throw ArgumentNullError("An enumeration value needs its type to be boxed.");
  BoxedValue boxed;
  boxed.value_ = EnumValue{type, number};
  return boxed;
}

BoxedValue BoxedValue::OfSequence(Type type, Type element, std::vector<BoxedValue> items) {
  if (!type) throw ArgumentNullError("A sequence needs its type to be boxed.");
  BoxedValue boxed;
  // The items sit behind a pointer to const, so copies of the box share one sequence that cannot
  // be changed through them.
  boxed.value_ = std::make_shared<const Sequence>(Sequence{type, element, std::move(items)});
  return boxed;
}

Type BoxedValue::ValueType() const {
  return std::visit(
      [](const auto& value) -> Type {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) return {};
        else if constexpr (std::is_same_v<T, std::shared_ptr<TextBuilder>>) return Type::Of<TextBuilder>();
        else if constexpr (std::is_same_v<T, EnumValue> || std::is_same_v<T, ObjectRef>) return value.type;
        else if constexpr (std::is_same_v<T, std::shared_ptr<const Sequence>>) return value->type;
        else return Type::Of<T>();
      },
      value_);
}

BoxedValue::DescribedObject BoxedValue::Described() const noexcept {
  const auto* ref = std::get_if<ObjectRef>(&value_);
  if (!ref) return {};
  // Type and address are chosen as a pair, since a base part of an object may lie at another
  // address than the whole. The boxed_as pair is used only when it is registered and the object's
  // own type is not.
  if (ref->type.IsRegistered() || !ref->boxed_as.IsRegistered()) return {ref->type, ref->address};
  return {ref->boxed_as, ref->as_boxed.get()};
}

void BoxedValue::ThrowWrongKind(ValueKind wanted) const {
  throw InvalidCastError(std::string("A boxed ") + ValueKindName(Kind()) + " is not a " + ValueKindName(wanted) + ".");
}

namespace {

template <class T>
void AppendNumber(std::string& out, T value) {
  // 32 characters are enough for every number passed here: a 64-bit integer takes at most 20 and
  // the shortest form of a double at most 24, so the result's error code needs no test.
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

template <class T>
void AppendFloating(std::string& out, T value) {
  if (std::isnan(value)) {
    out += "nan";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    AppendNumber(out, value);  // without a precision: the shortest text that reads back the same
  }
}

}  // namespace

// Float keeps its own overload because widening changes the text: 0.1f gives 0.1, but as a double
// it would give 0.10000000149011612.
void AppendRoundTrip(std::string& out, float value) { AppendFloating(out, value); }
void AppendRoundTrip(std::string& out, double value) { AppendFloating(out, value); }

void BoxedValue::AppendText(std::string& out) const {
  std::visit(
      [&out](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          // Must come before the arithmetic branch: bool is arithmetic too, and std::to_chars does
          // not accept it.
          out += value ? "true" : "false";
        } else if constexpr (std::is_floating_point_v<T>) {
          AppendRoundTrip(out, value);
        } else if constexpr (std::is_arithmetic_v<T>) {
          // Eight-bit integers also come out as digits, so an int8 of 65 gives 65 and not the
          // letter A.
          AppendNumber(out, value);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out += value;
        } else if constexpr (std::is_same_v<T, std::shared_ptr<TextBuilder>>) {
          out += value->Text();
        } else if constexpr (std::is_same_v<T, EnumValue>) {
          // A number without a registered name is written as digits.
          if (const std::string* name = value.type.EnumNameOf(value.number)) out += *name;
          else AppendNumber(out, value.number);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<const Sequence>>) {
          out += value->type.ShortName();
        } else {
          out += value.type.ShortName();
        }
      },
      value_);
}

std::string BoxedValue::ToText() const {
  std::string out;
  AppendText(out);
  return out;
}

bool operator==(const BoxedValue& a, const BoxedValue& b) {
  // Values of different kinds are never equal, so an int32 of 1 differs from an int64 of 1. This
  // also ensures that std::get below finds the same alternative.
  if (a.value_.index() != b.value_.index()) return false;
  return std::visit(
      [&b](const auto& value) -> bool {
        using T = std::decay_t<decltype(value)>;
        const T& theirs = std::get<T>(b.value_);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return true;
        } else if constexpr (std::is_same_v<T, std::shared_ptr<const BoxedValue::Sequence>>) {
          // Comparing the items comes back to this operator, so nested sequences are compared by
          // content, in order.
          return value->type == theirs->type && value->element == theirs->element && value->items == theirs->items;
        } else if constexpr (std::is_same_v<T, BoxedValue::ObjectRef>) {
          // Objects are equal by identity, not by content: two separate copies of one object
          // differ.
          return value.address == theirs.address && value.type == theirs.type;
        } else {
          // Builders are compared as pointers, so two builders with the same text differ. Floating
          // values follow the language's rule, so a NaN is unequal even to itself.
          return value == theirs;
        }
      },
      a.value_);
}

}  // namespace engine
