#pragma once
// The value tree of the binary record format: plain values, lists, and records (a kind name with
// named values in order). Records convert to and from C++ types through SerialTraits.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/Errors.h"
#include "engine/io/Bytes.h"

namespace engine {

// Bytes that are not a valid record stream, or a record that does not fit the type asked for.
class SerializationError : public FormatError {
 public:
  explicit SerializationError(const std::string& what) : FormatError(what) {}
};

class SerialRecord;
class SerialValue;
using SerialList = std::vector<SerialValue>;

class SerialValue {
 public:
  using Storage = std::variant<std::monostate, bool, std::int32_t, std::int64_t, std::uint64_t, float, double,
                               std::string, Bytes, SerialList, std::shared_ptr<const SerialRecord>>;

  SerialValue() = default;
  template <class T>
    requires std::constructible_from<Storage, T&&>
  SerialValue(T&& value) : storage_(std::forward<T>(value)) {}  // NOLINT: implicit by design
  SerialValue(const SerialValue&) = default;
  SerialValue(SerialValue&&) noexcept = default;
  SerialValue& operator=(const SerialValue&) = default;
  SerialValue& operator=(SerialValue&&) noexcept = default;
  // A value built in code may nest deeper than the machine stack: its lists and the records only it
  // holds are taken apart one level after another, with a stack of its own. Plain values die as
  // they would anyway.
  ~SerialValue() {
    if (std::holds_alternative<SerialList>(storage_) || std::holds_alternative<std::shared_ptr<const SerialRecord>>(storage_))
      DestroyNested();
  }

  [[nodiscard]] const Storage& Get() const noexcept { return storage_; }
  [[nodiscard]] bool IsNull() const noexcept { return std::holds_alternative<std::monostate>(storage_); }
  // The value as an alternative; SerializationError naming `what` when it holds another kind.
  template <class T>
  [[nodiscard]] const T& As(std::string_view what) const {
    if (const auto* value = std::get_if<T>(&storage_)) return *value;
    throw SerializationError("the value of " + std::string(what) + " has another type");
  }

  friend bool operator==(const SerialValue& a, const SerialValue& b);

 private:
  // Whether destroying this value would destroy others inside it.
  [[nodiscard]] bool HoldsValues() const noexcept;
  // Whether destroying it here would go down more than one level: it holds a value that holds
  // others.
  [[nodiscard]] bool DestroysDeep() const noexcept;
  // The destructor's work for a list or a record.
  void DestroyNested() noexcept;

  Storage storage_;
};

class SerialRecord {
 public:
  using Field = std::pair<std::string, SerialValue>;

  explicit SerialRecord(std::string kind) : kind_(std::move(kind)) {}
  // A record holding these values in order; two values of one name raise ArgumentError. Takes
  // time linear in the number of values, where adding them one by one would not.
  SerialRecord(std::string kind, std::vector<Field> fields);

  [[nodiscard]] const std::string& Kind() const noexcept { return kind_; }
  [[nodiscard]] const std::vector<Field>& Fields() const noexcept { return fields_; }

  // Adds a named value; a second value of the same name raises ArgumentError.
  void Add(std::string name, SerialValue value);
  // The named value, or null when there is none.
  [[nodiscard]] const SerialValue* Find(std::string_view name) const noexcept;
  // The named value; SerializationError when there is none.
  [[nodiscard]] const SerialValue& Get(std::string_view name) const;

  template <class T>
  void AddValue(std::string name, const T& value);
  template <class T>
  [[nodiscard]] T GetValue(std::string_view name) const;

  friend bool operator==(const SerialRecord& a, const SerialRecord& b) = default;

 private:
  std::string kind_;
  std::vector<Field> fields_;
};

// A C++ type that is stored as a record: it names its kind, writes its named values, and is built
// back from them.
template <class T>
concept RecordType = requires(const T& object, SerialRecord& out, const SerialRecord& in) {
  { T::RecordTypeName() } -> std::convertible_to<std::string>;
  object.GetObjectData(out);
  T(in);
};

// How a C++ type becomes a value and back: TypeName (for kind names that mention it), To, From.
template <class T, class = void>
struct SerialTraits;

namespace internal {
template <class T, const char* Name>
struct PlainSerialTraits {
  static std::string TypeName() { return Name; }
  static SerialValue To(const T& value) { return SerialValue(value); }
  static T From(const SerialValue& value) { return value.As<T>(TypeName()); }
};
inline constexpr char kBoolName[] = "bool";
inline constexpr char kInt32Name[] = "int32";
inline constexpr char kInt64Name[] = "int64";
inline constexpr char kUInt64Name[] = "uint64";
inline constexpr char kFloatName[] = "float";
inline constexpr char kDoubleName[] = "double";
inline constexpr char kStringName[] = "string";
inline constexpr char kBytesName[] = "bytes";
// Throws unless the kind is registered and belongs to `type`.
void RequireRegisteredKind(const std::string& kind, const std::type_info& type);
}  // namespace internal

template <> struct SerialTraits<bool> : internal::PlainSerialTraits<bool, internal::kBoolName> {};
template <> struct SerialTraits<std::int32_t> : internal::PlainSerialTraits<std::int32_t, internal::kInt32Name> {};
template <> struct SerialTraits<std::int64_t> : internal::PlainSerialTraits<std::int64_t, internal::kInt64Name> {};
template <> struct SerialTraits<std::uint64_t> : internal::PlainSerialTraits<std::uint64_t, internal::kUInt64Name> {};
template <> struct SerialTraits<float> : internal::PlainSerialTraits<float, internal::kFloatName> {};
template <> struct SerialTraits<double> : internal::PlainSerialTraits<double, internal::kDoubleName> {};
template <> struct SerialTraits<std::string> : internal::PlainSerialTraits<std::string, internal::kStringName> {};
template <> struct SerialTraits<Bytes> : internal::PlainSerialTraits<Bytes, internal::kBytesName> {};

template <class T>
struct SerialTraits<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
  static std::string TypeName() { return "list<" + SerialTraits<T>::TypeName() + ">"; }
  static SerialValue To(const std::vector<T>& items) {
    SerialList list;
    list.reserve(items.size());
    for (const auto& item : items) list.push_back(SerialTraits<T>::To(item));
    return SerialValue(std::move(list));
  }
  static std::vector<T> From(const SerialValue& value) {
    const auto& list = value.As<SerialList>(TypeName());
    std::vector<T> items;
    items.reserve(list.size());
    for (const auto& item : list) items.push_back(SerialTraits<T>::From(item));
    return items;
  }
};

template <RecordType T>
struct SerialTraits<T> {
  static std::string TypeName() { return T::RecordTypeName(); }
  static SerialValue To(const T& object) {
    auto record = std::make_shared<SerialRecord>(T::RecordTypeName());
    object.GetObjectData(*record);
    return SerialValue(std::shared_ptr<const SerialRecord>(std::move(record)));
  }
  static T From(const SerialValue& value) {
    const auto& record = value.As<std::shared_ptr<const SerialRecord>>(TypeName());
    internal::RequireRegisteredKind(record->Kind(), typeid(T));
    return T(*record);
  }
};

template <class T>
void SerialRecord::AddValue(std::string name, const T& value) {
  Add(std::move(name), SerialTraits<T>::To(value));
}

template <class T>
T SerialRecord::GetValue(std::string_view name) const {
  return SerialTraits<T>::From(Get(name));
}

}  // namespace engine
