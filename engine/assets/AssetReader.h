#pragma once
// Reads the fields of data assets from their JSON text.
//
// A reader stands on one JSON value and knows where that value sits in its asset, so every error
// names the asset and the member ("m_List[2].m_Parameter0") instead of leaving the author to guess.
// Members that a file leaves out keep the field's default; a member of the wrong kind is a
// FormatError. Numbers are parsed straight to single precision, so a float field holds exactly the
// float nearest to the text the author wrote, never a double rounded a second time.
//
// A field type is readable when it is a bool, an integer, a float, a std::string, an enumeration
// (stored as its integer), a std::vector of a readable type, a std::shared_ptr to a data asset
// (stored as the referenced asset's logical path, an object written in place with its "$type", or
// null), or a record with a function
//   void ReadAsset(const engine::AssetReader& reader, Record& record);
// found next to the record's type.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Errors.h"

namespace engine {

class BoxedValue;
class DataAsset;
class DataAssets;
class Type;
struct HeldObject;
struct Vector2;
struct Vector3;

// The JSON document type of data assets: numbers with a fraction or exponent become floats.
using AssetJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

class AssetReader {
 public:
  // Reads `node`, the whole JSON document of the asset at `asset_path`. `assets` resolves references
  // to other assets; without it, reading a reference is an error.
  AssetReader(const AssetJson& node, std::string_view asset_path, DataAssets* assets = nullptr) noexcept;

  [[nodiscard]] const AssetJson& Json() const noexcept { return node_; }
  [[nodiscard]] std::string_view AssetPath() const noexcept { return asset_path_; }
  // The service that loads this asset's references (null when none does): readers of other file
  // kinds find their files under its content root.
  [[nodiscard]] DataAssets* Assets() const noexcept { return assets_; }
  // Where this value sits in its asset: "" for the document, else e.g. "m_List[2].m_Comment".
  [[nodiscard]] std::string Location() const;

  // True when this value is an object that has the member.
  [[nodiscard]] bool Has(std::string_view member) const;
  // The reader of a member; a FormatError when this value is no object or the member is missing.
  // The returned reader refers to this one: use it while this one lives.
  [[nodiscard]] AssetReader Member(std::string_view member) const;
  // The reader of an array element; a FormatError when this value is no array or has no such
  // element. Like Member's, it refers to this reader.
  [[nodiscard]] AssetReader Element(std::size_t index) const;

  // Reads the member into `field` when the file has it; otherwise `field` keeps its value.
  template <class V>
  void Read(std::string_view member, V& field) const;

  // Converts this value into `value`.
  template <class V>
  void Into(V& value) const;
  template <class V>
  [[nodiscard]] V As() const {
    V value{};
    Into(value);
    return value;
  }

  // Reads the members of this object into the fields `record`'s class registered with the
  // run-time type facility: each instance field that is not transient, can be written and is in the
  // file, of the kinds AssetWriter writes (a nested record is made through the type registry, of
  // the class its "$type" names when it has one, and read the same way; a data asset is a path or
  // written in place, and a file it names by path must name its "$type" unless it is loaded
  // already). Members the file leaves out keep their values;
  // a member of the wrong kind is a FormatError.
  void ReadRegisteredFields(const HeldObject& record) const;

  // Throws the FormatError of a value that cannot be read, with the asset and the location.
  [[noreturn]] void Fail(std::string_view problem) const;

 private:
  AssetReader(const AssetReader& parent, const AssetJson& node, std::string_view member, std::size_t index) noexcept;

  void RequireObject() const;
  [[nodiscard]] std::int64_t ReadSigned(std::int64_t min, std::int64_t max) const;
  [[nodiscard]] std::uint64_t ReadUnsigned(std::uint64_t max) const;
  [[nodiscard]] float ReadFloat() const;
  // This value as a box of the declared type's kind.
  [[nodiscard]] BoxedValue ReadBoxed(Type declared) const;
  [[nodiscard]] BoxedValue ReadBoxedNumber(Type declared) const;
  // The class of the record this object holds: the one its "$type" names (registered, and the
  // declared class or derived from it), else the declared one.
  [[nodiscard]] Type RecordClass(Type declared) const;
  // The asset behind a reference (this value is its path), or null for a JSON null.
  using Factory = std::shared_ptr<DataAsset> (*)();
  [[nodiscard]] std::shared_ptr<DataAsset> ReadReference(Factory fallback) const;
  [[noreturn]] void FailKind(std::string_view expected) const;
  // The reading of records and lists recurses once per level: a document that was not parsed with
  // the content bounds (one built in code) is held to the same depth here.
  void RequireDepthLeft() const;
  [[noreturn]] void FailReferenceType(const DataAsset& found, const std::type_info& wanted) const;

  template <class U>
  static std::shared_ptr<DataAsset> Make() {
    return std::make_shared<U>();
  }

  const AssetJson& node_;
  std::string_view asset_path_;
  DataAssets* assets_;
  const AssetReader* parent_ = nullptr;
  std::size_t depth_ = 0;    // members and elements between the document and this value
  std::string_view member_;  // the member name, or empty for an array element
  std::size_t index_ = 0;    // the element index when member_ is empty and parent_ is set
};

// Plain engine records: {"x": 1, "y": 2} and {"x": 1, "y": 2, "z": 3}.
void ReadAsset(const AssetReader& reader, Vector2& value);
void ReadAsset(const AssetReader& reader, Vector3& value);

namespace internal {
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
}  // namespace internal

template <class V>
void AssetReader::Read(std::string_view member, V& field) const {
  RequireObject();
  const auto it = node_.find(member);
  if (it == node_.end()) return;
  AssetReader(*this, *it, member, 0).Into(field);
}

template <class V>
void AssetReader::Into(V& value) const {
  if constexpr (std::is_same_v<V, bool>) {
    if (!node_.is_boolean()) FailKind("a boolean");
    value = node_.template get<bool>();
  } else if constexpr (std::is_floating_point_v<V>) {
    static_assert(std::is_same_v<V, float>, "data asset numbers are single precision: use float");
    value = ReadFloat();
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    value = static_cast<V>(ReadSigned(std::numeric_limits<V>::min(), std::numeric_limits<V>::max()));
  } else if constexpr (std::is_integral_v<V>) {
    value = static_cast<V>(ReadUnsigned(std::numeric_limits<V>::max()));
  } else if constexpr (std::is_enum_v<V>) {
    value = static_cast<V>(As<std::underlying_type_t<V>>());
  } else if constexpr (std::is_same_v<V, std::string>) {
    if (!node_.is_string()) FailKind("a string");
    value = node_.template get_ref<const std::string&>();
  } else if constexpr (internal::IsVector<V>::value) {
    if (!node_.is_array()) FailKind("an array");
    RequireDepthLeft();
    V elements;
    elements.reserve(node_.size());
    for (std::size_t i = 0; i < node_.size(); ++i) {
      AssetReader(*this, node_[i], {}, i).Into(elements.emplace_back());
    }
    value = std::move(elements);
  } else if constexpr (internal::IsSharedPtr<V>::value) {
    using U = typename V::element_type;
    static_assert(std::is_base_of_v<DataAsset, U>, "a shared_ptr field refers to a data asset");
    Factory fallback = nullptr;
    if constexpr (!std::is_abstract_v<U> && std::is_default_constructible_v<U>) fallback = &Make<U>;
    auto asset = ReadReference(fallback);
    if (!asset) {
      value = nullptr;
      return;
    }
    auto typed = std::dynamic_pointer_cast<U>(asset);
    if (!typed) FailReferenceType(*asset, typeid(U));
    value = std::move(typed);
  } else {
    RequireObject();
    RequireDepthLeft();
    ReadAsset(*this, value);
  }
}

}  // namespace engine
