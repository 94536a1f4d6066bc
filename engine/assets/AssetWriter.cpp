/*
 * Turns a record, given as a type and an address, into JSON by walking the fields its run-time
 * type lists. WriteRecord, WriteValue and WriteObject call one another: a record hands on its
 * fields, a list its items, and an object either ends as a path or goes back to WriteRecord. That
 * recursion shares the chain of open records, which catches cycles, and the depth counter, which
 * bounds nesting. Scope objects unwind both, so they are balanced again after a throw.
 */
#include "engine/assets/AssetWriter.h"

#include <algorithm>

#include "engine/ContentLimits.h"
#include "engine/Errors.h"
#include "engine/assets/DataAsset.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/types/TypeKind.h"

namespace engine {

namespace {

// Pops the chain however the write ends.
class ChainScope {
 public:
  ChainScope(std::vector<const void*>& chain, const void* record) : chain_(chain) { chain_.push_back(record); }
  ~ChainScope() { chain_.pop_back(); }
  ChainScope(const ChainScope&) = delete;
  ChainScope& operator=(const ChainScope&) = delete;

 private:
  std::vector<const void*>& chain_;
};

// Closes a level however the write ends.
class LevelScope {
 public:
  // Does not count the level itself: EnterLevel must have succeeded first. When EnterLevel throws,
  // no scope exists yet and the depth is not lowered by mistake.
  explicit LevelScope(std::size_t& depth) : depth_(depth) {}
  ~LevelScope() { --depth_; }
  LevelScope(const LevelScope&) = delete;
  LevelScope& operator=(const LevelScope&) = delete;

 private:
  std::size_t& depth_;
};

constexpr std::string_view kTypeMember = "$type";

}  // namespace

// Tests before it counts, so a refused level leaves depth_ unchanged. The outermost record opens
// at depth 0, which allows exactly kMaxNestingDepth open levels.
void AssetWriter::EnterLevel() {
  if (depth_ >= ContentLimits::kMaxNestingDepth)
    throw InvalidOperationError("The records nest deeper than " + std::to_string(ContentLimits::kMaxNestingDepth) +
                                " levels and cannot be saved.");
  ++depth_;
}

AssetJson AssetWriter::WriteRecord(const HeldObject& record) {
  // The chain holds only the records still open. A record reached from two sibling fields is
  // therefore written twice, not refused as a cycle.
  if (std::find(chain_.begin(), chain_.end(), record.address) != chain_.end())
    throw InvalidOperationError("A " + record.type.Name() + " holds itself and cannot be saved.");
  // Its fields would be lost: a load could not make it again.
  if (!record.type.IsRegistered())
    throw InvalidOperationError("A " + record.type.Name() +
                                " is not registered with the run-time type facility, so it cannot be saved.");
  EnterLevel();
  const LevelScope level(depth_);
  const ChainScope scope(chain_, record.address);
  AssetJson fields = AssetJson::object();
  for (const auto& field : record.type.Fields(kInstanceMembers)) {
    if (!field->IsSerialized() || !field->IsReadable()) continue;
    if (field->DeclaredType().Kind() == TypeKind::ObjectReference) {
      const BoxedValue value = field.ReadFrom(record.address);
      // AdjustAddress gives null when the held class is no data asset, so a scene object becomes
      // an explicit null, as an empty reference does, and its fields are not walked.
      const bool is_asset = !value.IsNone() && value.Described().type.AdjustAddress(value.Described().address, Type::Of<DataAsset>());
      fields[field->Name()] = is_asset ? WriteObject(value, field->DeclaredType().ItemType()) : AssetJson(nullptr);
      continue;
    }
    fields[field->Name()] = WriteValue(field.ReadFrom(record.address), field->DeclaredType());
  }
  return fields;
}

AssetJson AssetWriter::WriteValue(const BoxedValue& value, Type declared) {
  switch (value.Kind()) {
    case ValueKind::None: return nullptr;
    case ValueKind::Bool: return value.Get<bool>();
    case ValueKind::Int8: return value.Get<std::int8_t>();
    case ValueKind::UInt8: return value.Get<std::uint8_t>();
    case ValueKind::Int16: return value.Get<std::int16_t>();
    case ValueKind::UInt16: return value.Get<std::uint16_t>();
    case ValueKind::Int32: return value.Get<std::int32_t>();
    case ValueKind::UInt32: return value.Get<std::uint32_t>();
    case ValueKind::Int64: return value.Get<std::int64_t>();
    case ValueKind::UInt64: return value.Get<std::uint64_t>();
    case ValueKind::Float: return value.Get<float>();
    // Narrowed because the document type stores its floating-point numbers as float: 16777217.0 is
    // saved as 16777216.
    case ValueKind::Double: return static_cast<float>(value.Get<double>());
    case ValueKind::Text: return value.Get<std::string>();
    case ValueKind::TextBuilder: return value.ToText();
    case ValueKind::Enumeration: return value.Enum().number;
    case ValueKind::Sequence: {
      // A list takes a level of its own, so a record inside a list inside a record uses three.
      EnterLevel();
      const LevelScope level(depth_);
      const auto& sequence = value.Items();
      AssetJson items = AssetJson::array();
      // The element type is the declared type of each item, so a derived record in a list of its
      // base gets its "$type".
      for (const auto& item : sequence.items) items.push_back(WriteValue(item, sequence.element));
      return items;
    }
    case ValueKind::Object: return WriteObject(value, declared);
  }
  return nullptr;
}

AssetJson AssetWriter::WriteObject(const BoxedValue& value, Type declared) {
  const auto described = value.Described();
  const HeldObject record{described.type, described.address, value.Object().as_boxed};
  const auto* asset = static_cast<const DataAsset*>(described.type.AdjustAddress(described.address, Type::Of<DataAsset>()));
  if (!asset) {
    AssetJson fields = WriteRecord(record);
    // Its class is registered (WriteRecord refuses others), so its name makes it again on load.
    if (declared && described.type != declared) fields[std::string(kTypeMember)] = described.type.Name();
    return fields;
  }
  const auto& path = asset->AssetPath();
  // A '#' marks a place inside another asset, as in the "flows/title#m_StateAssets[0]" that
  // DataAssets::ReadInline gives. Such an asset, like one with no path, is written out whole.
  if (!path.empty() && path.find('#') == std::string::npos) return path;
  const std::string name = name_of_ ? name_of_(*asset) : std::string();
  if (name.empty())
    throw InvalidOperationError("The data asset " + asset->TypeName() +
                                " is written in place, but its class has no name to save it under.");
  AssetJson fields = WriteRecord(record);
  fields[std::string(kTypeMember)] = name;
  return fields;
}

}  // namespace engine
