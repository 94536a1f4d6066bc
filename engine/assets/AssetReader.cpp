/*
 * Turns the JSON of a data asset into values, with every failure reported together with the
 * asset's path and the place in the document. A reader stands for one JSON node; Member and
 * Element make child readers that link back to their parent, and Location follows those links when
 * a message is needed. Registered fields go through ReadBoxed, which picks a conversion by the
 * declared type and calls itself for items and nested records. References to other assets are
 * handed to DataAssets.
 */
#include "engine/assets/AssetReader.h"

#include <limits>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/ContentLimits.h"
#include "engine/assets/DataAsset.h"
#include "engine/assets/DataAssets.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/types/BoxedValue.h"
#include "engine/types/HeldObjects.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/types/TypeKind.h"
#include "engine/types/TypeRegistry.h"

namespace engine {

AssetReader::AssetReader(const AssetJson& node, std::string_view asset_path, DataAssets* assets) noexcept
    : node_(node), asset_path_(asset_path), assets_(assets) {}

// The child keeps a pointer to its parent, so the parent must outlive it. An empty member name
// marks an array element, which is then known by its index.
AssetReader::AssetReader(const AssetReader& parent, const AssetJson& node, std::string_view member,
                         std::size_t index) noexcept
    : node_(node),
      asset_path_(parent.asset_path_),
      assets_(parent.assets_),
      parent_(&parent),
      depth_(parent.depth_ + 1),
      member_(member),
      index_(index) {}

// Collects readers from this one up to the root, then writes them outermost first. Member "items",
// element 2, member "name" gives "items[2].name". The root has no parent and adds nothing, so its
// location is empty.
std::string AssetReader::Location() const {
  std::vector<const AssetReader*> chain;
  for (const AssetReader* r = this; r->parent_; r = r->parent_) chain.push_back(r);
  std::string location;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const AssetReader& r = **it;
    if (r.member_.empty()) {
      location += '[';
      location += std::to_string(r.index_);
      location += ']';
    } else {
      if (!location.empty()) location += '.';
      location += r.member_;
    }
  }
  return location;
}

// False, not an error, when the node is no object; Member fails in that case.
bool AssetReader::Has(std::string_view member) const {
  return node_.is_object() && node_.find(member) != node_.end();
}

AssetReader AssetReader::Member(std::string_view member) const {
  RequireObject();
  const auto it = node_.find(member);
  if (it == node_.end()) Fail("has no member '" + std::string(member) + "'");
  return AssetReader(*this, *it, member, 0);
}

AssetReader AssetReader::Element(std::size_t index) const {
  if (!node_.is_array()) FailKind("an array");
  if (index >= node_.size())
    Fail("has " + std::to_string(node_.size()) + " elements, none at index " + std::to_string(index));
  return AssetReader(*this, node_[index], {}, index);
}

// Throws in every case, so callers carry on as if the problem were ruled out. A missing member
// below "items[2]" reads: Data asset 'path' at items[2]: has no member 'x'.
void AssetReader::Fail(std::string_view problem) const {
  std::string message = "Data asset '" + std::string(asset_path_) + "'";
  const std::string location = Location();
  if (!location.empty()) message += " at " + location;
  message += ": ";
  message += problem;
  throw FormatError(message);
}

void AssetReader::FailKind(std::string_view expected) const {
  // The JSON library calls every number just "number", which would explain nothing where an
  // integer was expected, as with 1.5 or 1e3.
  const std::string found = node_.is_number_float() ? "a number with a fraction or exponent"
                                                    : std::string(node_.type_name());
  Fail("expected " + std::string(expected) + ", found " + found);
}

void AssetReader::FailReferenceType(const DataAsset& found, const std::type_info& wanted) const {
  Fail("refers to '" + found.AssetPath() + "', a " + found.TypeName() + ", where a " + TypeNameOf(wanted) +
       " is expected");
}

// Called before going into an array or object, since each child reader is one level deeper than
// its parent. This bounds the recursion by the limit rather than by the file; plain values at the
// deepest level can still be read.
void AssetReader::RequireDepthLeft() const {
  if (depth_ >= ContentLimits::kMaxNestingDepth)
    Fail("nests deeper than " + std::to_string(ContentLimits::kMaxNestingDepth) + " levels");
}

void AssetReader::RequireObject() const {
  if (!node_.is_object()) FailKind("an object");
}

std::int64_t AssetReader::ReadSigned(std::int64_t min, std::int64_t max) const {
  // The JSON parser stores integers without a minus sign as unsigned, so these need only the upper
  // bound; min is taken to be zero or less and max not negative. For a signed char, 200 fails here
  // against 127, while -129 fails below against -128.
  if (node_.is_number_unsigned()) {
    const auto v = node_.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(max)) Fail("the integer " + std::to_string(v) + " is out of range");
    return static_cast<std::int64_t>(v);
  }
  if (!node_.is_number_integer()) FailKind("an integer");
  const auto v = node_.get<std::int64_t>();
  if (v < min || v > max) Fail("the integer " + std::to_string(v) + " is out of range");
  return v;
}

std::uint64_t AssetReader::ReadUnsigned(std::uint64_t max) const {
  if (node_.is_number_unsigned()) {
    const auto v = node_.get<std::uint64_t>();
    if (v > max) Fail("the integer " + std::to_string(v) + " is out of range");
    return v;
  }
  // An integer not stored as unsigned was parsed with a minus sign, so it is out of range for any
  // unsigned type. Saying so is clearer than claiming it is no integer.
  if (node_.is_number_integer()) Fail("the integer " + std::to_string(node_.get<std::int64_t>()) + " is out of range");
  FailKind("an integer");
}

float AssetReader::ReadFloat() const {
  if (!node_.is_number()) FailKind("a number");
  // Fractions were parsed to float already (a number too large for it fails the parse); integers
  // convert with one rounding.
  if (node_.is_number_float()) return node_.get<float>();
  if (node_.is_number_unsigned()) return static_cast<float>(node_.get<std::uint64_t>());
  return static_cast<float>(node_.get<std::int64_t>());
}

std::shared_ptr<DataAsset> AssetReader::ReadReference(Factory fallback) const {
  // Tested before assets_, so a null reference can be read even where nothing loads references.
  if (node_.is_null()) return nullptr;
  if (!node_.is_string() && !node_.is_object()) FailKind("the path of a data asset, an asset written in place, or null");
  if (!assets_) Fail("refers to another asset, but nothing loads references here");
  if (node_.is_object()) {
    // An asset written in place may hold further ones, so it counts towards the nesting limit; a
    // path does not nest in this document.
    RequireDepthLeft();
    return assets_->ReadInline(*this);
  }
  return assets_->LoadAsset(node_.get_ref<const std::string&>(), fallback, true);
}

// Driven by the registered fields, not by the file: a field the file does not mention keeps its
// current value, and a member that matches no field is passed over without an error. Fields that
// are not both serialized and writable are skipped even when the file names them.
void AssetReader::ReadRegisteredFields(const HeldObject& record) const {
  RequireObject();
  if (!record.address) return;
  for (const auto& field : record.type.Fields(kInstanceMembers)) {
    if (!field->IsSerialized() || !field->IsWritable()) continue;
    const auto it = node_.find(field->Name());
    if (it == node_.end()) continue;
    const AssetReader member(*this, *it, field->Name(), 0);
    // Stays outside the try, as failures reported while reading already name their own, possibly
    // deeper, place. Errors from the write know nothing of the file, so they are raised again at
    // the member.
    const BoxedValue value = member.ReadBoxed(field->DeclaredType());
    try {
      field.WriteTo(record.address, value);
    } catch (const InvalidCastError& e) {
      member.Fail(e.what());
    } catch (const ArgumentError& e) {  // an array of another length
      member.Fail(e.what());
    }
  }
}

BoxedValue AssetReader::ReadBoxed(Type declared) const {
  switch (declared.Kind()) {
    case TypeKind::Primitive: return ReadBoxedNumber(declared);
    case TypeKind::Enumeration: return BoxedValue::OfEnum(declared, As<std::int64_t>());
    case TypeKind::Text: return As<std::string>();
    case TypeKind::Sequence:
    case TypeKind::Array: {
      if (!node_.is_array()) FailKind("an array");
      RequireDepthLeft();
      // A fixed-length field takes exactly its length: a longer list is refused before its items
      // are boxed.
      if (declared.Kind() == TypeKind::Array) {
        const auto* built_in = TypeRegistry::FindBuiltIn(*declared.TypeInfo());
        // Where no built-in description is found, the length is not checked here.
        if (built_in && node_.size() != built_in->length)
          Fail("An array of " + std::to_string(built_in->length) + " items cannot take " + std::to_string(node_.size()) + ".");
      }
      std::vector<BoxedValue> items;
      items.reserve(node_.size());
      for (std::size_t i = 0; i < node_.size(); ++i)
        items.push_back(AssetReader(*this, node_[i], {}, i).ReadBoxed(declared.ItemType()));
      return BoxedValue::OfSequence(declared, declared.ItemType(), std::move(items));
    }
    case TypeKind::ObjectReference:
    case TypeKind::Class:
    case TypeKind::Struct:
    case TypeKind::Interface: {
      // A reference is judged by the class it points to; the other kinds stand for themselves.
      const Type target = declared.Kind() == TypeKind::ObjectReference ? declared.ItemType() : declared;
      if (node_.is_null()) return {};
      const Type asset_type = Type::Of<DataAsset>();
      if (target == asset_type || target.DerivesFrom(asset_type)) {
        const auto asset = ReadReference(nullptr);
        BoxedValue boxed = BoxedValue::OfObject(asset);
        // The declared type was not passed to the load, so the asset may be of another class and
        // is checked before it is boxed for the field.
        if (!target.CanHoldValueOf(boxed.Described().type))
          Fail("refers to '" + asset->AssetPath() + "', a " + asset->TypeName() + ", where a " + target.Name() +
               " is expected");
        return boxed;
      }
      RequireObject();
      RequireDepthLeft();
      // The class may be a derived one named by the file, so it has to be settled before anything
      // is created or its fields are listed.
      const Type made = RecordClass(target);
      if (!made.CanCreate()) Fail("holds a " + made.Name() + ", which the type registry cannot make");
      auto object = made.CreateUntyped();
      ReadRegisteredFields(HeldObject{made, object.get(), object});
      return BoxedValue::OfUntypedObject(made, std::move(object));
    }
    default:
      Fail("holds a " + declared.Name() + ", which is not read from files");
  }
}

Type AssetReader::RecordClass(Type declared) const {
  const auto it = node_.find("$type");
  if (it == node_.end()) return declared;
  // A reader of its own makes failures point at the "$type" member instead of the whole record.
  const AssetReader type(*this, *it, "$type", 0);
  if (!it->is_string()) type.FailKind("a string");
  const auto& name = it->get_ref<const std::string&>();
  // Each module answers for its own names; the first class of that name that fits is the one.
  bool registered = false;
  for (const auto* module : TypeRegistry::Modules()) {
    const Type named = module->Find(name);
    if (!named) continue;
    registered = true;
    // A record held by value is always of its declared class.
    if (named == declared || (declared.Kind() != TypeKind::Struct && named.DerivesFrom(declared))) return named;
  }
  if (!registered) type.Fail("names the class '" + name + "', which is not registered");
  type.Fail("names the class '" + name + "', which is not a " + declared.Name());
}

// Compares the declared type with each supported one; the arguments to is and sized carry only a
// type, their value is unused. The limits come from that type, so 300 for an unsigned char fails
// against 255 instead of wrapping round. Types that match nothing, such as plain char, which is
// distinct from both signed and unsigned char, end in the failure below.
BoxedValue AssetReader::ReadBoxedNumber(Type declared) const {
  const std::type_info& type = *declared.TypeInfo();
  const auto is = [&type]<class N>(N) { return type == typeid(N); };
  const auto sized = [this]<class N>(N) -> BoxedValue {
    if constexpr (std::is_signed_v<N>)
      return static_cast<N>(ReadSigned(std::numeric_limits<N>::min(), std::numeric_limits<N>::max()));
    else
      return static_cast<N>(ReadUnsigned(std::numeric_limits<N>::max()));
  };
  if (is(bool{})) return As<bool>();
  if (is(float{})) return ReadFloat();
  // Goes through float, so a double field gets no more than float precision.
  if (is(double{})) return static_cast<double>(ReadFloat());
  if (is(static_cast<signed char>(0))) return sized(static_cast<signed char>(0));
  if (is(short{})) return sized(short{});
  if (is(int{})) return sized(int{});
  // long and long long are distinct types even where they have the same size, so each needs its
  // own test.
  if (is(long{})) return sized(long{});
  if (is(static_cast<long long>(0))) return sized(static_cast<long long>(0));
  if (is(static_cast<unsigned char>(0))) return sized(static_cast<unsigned char>(0));
  if (is(static_cast<unsigned short>(0))) return sized(static_cast<unsigned short>(0));
  if (is(0u)) return sized(0u);
  if (is(0ul)) return sized(0ul);
  if (is(0ull)) return sized(0ull);
  Fail("holds a " + declared.Name() + ", which is not read from files");
}

void DataAsset::ReadRegisteredFields(const AssetReader& reader) {
  // The empty pointer owns nothing: the asset is filled in place and its lifetime is left to
  // whoever holds it.
  reader.ReadRegisteredFields(internal::DescribeHeld(this, std::shared_ptr<void>()));
}

// Components are looked up by name, so their order in the file does not matter.
void ReadAsset(const AssetReader& reader, Vector2& value) {
  reader.Read("x", value.x);
  reader.Read("y", value.y);
}

void ReadAsset(const AssetReader& reader, Vector3& value) {
  reader.Read("x", value.x);
  reader.Read("y", value.y);
  reader.Read("z", value.z);
}

}  // namespace engine
