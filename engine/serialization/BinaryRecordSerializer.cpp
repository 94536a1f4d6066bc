#include "engine/serialization/BinaryRecordSerializer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_set>

#include "engine/ContentLimits.h"

namespace engine {

// ---------------------------------------------------------------- values and records

bool operator==(const SerialValue& a, const SerialValue& b) {
  if (a.storage_.index() != b.storage_.index()) return false;
  if (const auto* left = std::get_if<std::shared_ptr<const SerialRecord>>(&a.storage_)) {
    const auto& right = std::get<std::shared_ptr<const SerialRecord>>(b.storage_);
    if (!*left || !right) return *left == right;
    return **left == *right;
  }
  return a.storage_ == b.storage_;
}

namespace {
// The values that the outermost destruction under way on this thread has still to take apart; none
// when no destruction is under way.
thread_local std::vector<SerialValue>* t_dismantling = nullptr;
}  // namespace

bool SerialValue::HoldsValues() const noexcept {
  if (const auto* list = std::get_if<SerialList>(&storage_)) return !list->empty();
  if (const auto* record = std::get_if<std::shared_ptr<const SerialRecord>>(&storage_)) return *record != nullptr;
  return false;
}

bool SerialValue::DestroysDeep() const noexcept {
  const auto holds = [](const SerialValue& value) { return value.HoldsValues(); };
  if (const auto* list = std::get_if<SerialList>(&storage_)) return std::any_of(list->begin(), list->end(), holds);
  if (const auto* record = std::get_if<std::shared_ptr<const SerialRecord>>(&storage_)) {
    // Another holder keeps a shared record: letting go of it destroys nothing here.
    if (!*record || record->use_count() > 1) return false;
    return std::any_of((*record)->Fields().begin(), (*record)->Fields().end(), [&](const auto& field) { return holds(field.second); });
  }
  return false;
}

void SerialValue::DestroyNested() noexcept {
  // A value that holds only plain values dies in one step, as any other.
  if (!DestroysDeep()) return;
  // Inside a destruction already under way: handed over whole to it, instead of destroyed here.
  if (t_dismantling) {
    t_dismantling->push_back(std::move(*this));
    return;
  }
  std::vector<SerialValue> pending;
  t_dismantling = &pending;
  pending.push_back(std::move(*this));
  while (!pending.empty()) {
    if (auto* list = std::get_if<SerialList>(&pending.back().storage_); list && !list->empty()) {
      // One item at a time from the end: one that holds values comes back onto `pending` as it dies.
      SerialValue item = std::move(list->back());
      list->pop_back();
      continue;
    }
    SerialValue last = std::move(pending.back());
    pending.pop_back();
    // A record is destroyed here when this was its last holder; its fields come onto `pending`.
    if (auto* record = std::get_if<std::shared_ptr<const SerialRecord>>(&last.storage_)) record->reset();
  }
  t_dismantling = nullptr;
}

SerialRecord::SerialRecord(std::string kind, std::vector<Field> fields) : kind_(std::move(kind)), fields_(std::move(fields)) {
  std::unordered_set<std::string_view> names;
  names.reserve(fields_.size());
  for (const auto& field : fields_)
    if (!names.insert(field.first).second) throw ArgumentError("the record " + kind_ + " holds two values named " + field.first);
}

void SerialRecord::Add(std::string name, SerialValue value) {
  if (Find(name)) throw ArgumentError("the record already holds a value named " + name);
  fields_.emplace_back(std::move(name), std::move(value));
}

const SerialValue* SerialRecord::Find(std::string_view name) const noexcept {
  for (const auto& [field, value] : fields_)
    if (field == name) return &value;
  return nullptr;
}

const SerialValue& SerialRecord::Get(std::string_view name) const {
  if (const auto* value = Find(name)) return *value;
  throw SerializationError("the record " + kind_ + " has no value named " + std::string(name));
}

// ---------------------------------------------------------------- registry

namespace {

struct Registry {
  std::shared_mutex mutex;
  std::map<std::string, std::type_index, std::less<>> kinds;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RecordTypeRegistry::Add(const std::string& kind, const std::type_info& type) {
  auto& registry = TheRegistry();
  std::unique_lock lock(registry.mutex);
  const auto [it, added] = registry.kinds.emplace(kind, std::type_index(type));
  if (!added && it->second != std::type_index(type))
    throw InvalidOperationError("the record kind " + kind + " is registered for another type");
}

std::type_index RecordTypeRegistry::TypeOf(const std::string& kind) {
  auto& registry = TheRegistry();
  std::shared_lock lock(registry.mutex);
  const auto it = registry.kinds.find(kind);
  return it == registry.kinds.end() ? std::type_index(typeid(void)) : it->second;
}

void RecordTypeRegistry::ResetForTests() {
  auto& registry = TheRegistry();
  std::unique_lock lock(registry.mutex);
  registry.kinds.clear();
}

void internal::RequireRegisteredKind(const std::string& kind, const std::type_info& type) {
  const auto registered = RecordTypeRegistry::TypeOf(kind);
  if (registered == std::type_index(typeid(void))) throw SerializationError("the record kind " + kind + " is not registered");
  if (registered != std::type_index(type)) throw SerializationError("the record kind " + kind + " is not the type asked for");
}

// ---------------------------------------------------------------- the byte form

namespace {

constexpr std::uint8_t kMagic[] = {'V', 'R', 'E', 'C'};
constexpr std::uint8_t kVersion = 1;
constexpr int kMaxDepth = static_cast<int>(ContentLimits::kMaxRecordDepth);

enum Tag : std::uint8_t { kNull, kBool, kInt32, kInt64, kUInt64, kFloat, kDouble, kText, kBytes, kList, kRecord };

[[noreturn]] void ThrowTooDeep(const char* what) {
  throw SerializationError(std::string(what) + " nests deeper than " + std::to_string(kMaxDepth) + " levels");
}

// Writes a value with a stack of its own, never deeper than the reader reads: a value nested past
// kMaxDepth, or a record of a kind the reader would not build, is refused before it is written.
class Writer {
 public:
  Bytes out;

  template <class U>
  void Number(U value) {
    using Raw = std::conditional_t<sizeof(U) == 4, std::uint32_t, std::uint64_t>;
    const auto raw = std::bit_cast<Raw>(value);
    for (std::size_t i = 0; i < sizeof(Raw); ++i) out.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
  }
  void Length(std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max()) throw SerializationError("a value is too long to store");
    Number(static_cast<std::uint32_t>(size));
  }
  void Text(std::string_view text) {
    Length(text.size());
    out.insert(out.end(), text.begin(), text.end());
  }

  void Value(const SerialValue& root) {
    Start(root);
    while (open_count_ > 0) {
      Open& top = open_[open_count_ - 1];
      if (top.list) {
        if (top.next == top.list->size()) {
          --open_count_;
          continue;
        }
        Start((*top.list)[top.next++]);
      } else {
        const auto& fields = top.record->Fields();
        if (top.next == fields.size()) {
          --open_count_;
          continue;
        }
        const auto& [name, value] = fields[top.next++];
        Text(name);
        Start(value);
      }
    }
  }

 private:
  // A list or record whose items are being written.
  struct Open {
    const SerialList* list = nullptr;
    const SerialRecord* record = nullptr;
    std::size_t next = 0;
  };

  // Writes a value whole, or its head when it holds others (then written from open_).
  void Start(const SerialValue& value) {
    if (open_count_ > static_cast<std::size_t>(kMaxDepth)) ThrowTooDeep("the value to store");
    std::visit([this](const auto& v) { Alternative(v); }, value.Get());
  }

  void Alternative(std::monostate) { out.push_back(kNull); }
  void Alternative(bool v) {
    out.push_back(kBool);
    out.push_back(v ? 1 : 0);
  }
  void Alternative(std::int32_t v) { out.push_back(kInt32); Number(v); }
  void Alternative(std::int64_t v) { out.push_back(kInt64); Number(v); }
  void Alternative(std::uint64_t v) { out.push_back(kUInt64); Number(v); }
  void Alternative(float v) { out.push_back(kFloat); Number(v); }
  void Alternative(double v) { out.push_back(kDouble); Number(v); }
  void Alternative(const std::string& v) { out.push_back(kText); Text(v); }
  void Alternative(const Bytes& v) {
    out.push_back(kBytes);
    Length(v.size());
    out.insert(out.end(), v.begin(), v.end());
  }
  void Alternative(const SerialList& list) {
    out.push_back(kList);
    Length(list.size());
    open_[open_count_++] = {&list, nullptr, 0};
  }
  void Alternative(const std::shared_ptr<const SerialRecord>& record) {
    if (!record) return Alternative(std::monostate{});
    // Records of one kind mostly come in runs: the kind is looked up once per run.
    if (record->Kind() != registered_kind_) {
      if (RecordTypeRegistry::TypeOf(record->Kind()) == std::type_index(typeid(void)))
        throw SerializationError("the record kind " + record->Kind() + " is not registered, so it would not be read back");
      registered_kind_ = record->Kind();
    }
    out.push_back(kRecord);
    Text(record->Kind());
    Length(record->Fields().size());
    open_[open_count_++] = {nullptr, record.get(), 0};
  }

  // The lists and records being written, outermost first: never more than the depth bound allows,
  // so they fit in place.
  std::array<Open, kMaxDepth + 1> open_{};
  std::size_t open_count_ = 0;
  std::string registered_kind_;
};

// Reads a stream in one pass. A count read from the stream is believed only as far as the bytes
// left can hold it: every list item needs at least its tag byte and every record field at least a
// name length and a tag, and the items that the enclosing lists and records still owe need theirs
// too. So a false count fails at once, however deeply it is nested, and what is reserved for lists
// stays bounded by the bytes left.
class Reader {
 public:
  explicit Reader(ByteSpan in) : in_(in) {}

  [[nodiscard]] bool AtEnd() const noexcept { return position_ == in_.size(); }

  ByteSpan Take(std::size_t size) {
    if (in_.size() - position_ < size) throw SerializationError("the record stream ends early");
    const auto piece = in_.subspan(position_, size);
    position_ += size;
    return piece;
  }
  std::uint8_t Byte() { return Take(1)[0]; }
  template <class U>
  U Number() {
    using Raw = std::conditional_t<sizeof(U) == 4, std::uint32_t, std::uint64_t>;
    const auto bytes = Take(sizeof(Raw));
    Raw raw = 0;
    for (std::size_t i = 0; i < sizeof(Raw); ++i) raw |= static_cast<Raw>(bytes[i]) << (8 * i);
    return std::bit_cast<U>(raw);
  }
  ByteSpan LengthPrefixed() { return Take(Number<std::uint32_t>()); }
  std::string Text() { return ToText(LengthPrefixed()); }

  SerialValue Value(int depth) {
    if (depth > kMaxDepth) ThrowTooDeep("the record stream");
    switch (Byte()) {
      case kNull: return {};
      case kBool: {
        const auto b = Byte();
        if (b > 1) throw SerializationError("a bool value is neither 0 nor 1");
        return SerialValue(b == 1);
      }
      case kInt32: return SerialValue(Number<std::int32_t>());
      case kInt64: return SerialValue(Number<std::int64_t>());
      case kUInt64: return SerialValue(Number<std::uint64_t>());
      case kFloat: return SerialValue(Number<float>());
      case kDouble: return SerialValue(Number<double>());
      case kText: return SerialValue(Text());
      case kBytes: {
        const auto bytes = LengthPrefixed();
        return SerialValue(Bytes(bytes.begin(), bytes.end()));
      }
      case kList: return SerialValue(List(depth));
      case kRecord: return SerialValue(Record(depth));
      default: throw SerializationError("the record stream holds an unknown type tag");
    }
  }

 private:
  static constexpr std::size_t kMinItemBytes = 1;   // a tag
  static constexpr std::size_t kMinFieldBytes = 5;  // a name's length and a tag
  // Honest long lists grow as they are read; no claim reserves more than this up front.
  static constexpr std::size_t kMaxReservedItems = 4096;

  // Takes a promise of `count` values of at least `each` bytes; a count the bytes left cannot
  // hold is a format error.
  void Promise(std::uint32_t count, std::size_t each, const char* what) {
    const auto left = in_.size() - position_;
    if (left < promised_) throw SerializationError("the record stream ends before the values its lists and records claim");
    const auto free = left - promised_;
    if (count > free / each)
      throw SerializationError(std::string("the record stream claims ") + std::to_string(count) + " " + what + " but only " +
                               std::to_string(free) + " bytes are left for them");
    promised_ += count * each;
  }

  SerialList List(int depth) {
    const auto count = Number<std::uint32_t>();
    Promise(count, kMinItemBytes, "list items");
    SerialList list;
    list.reserve(std::min<std::size_t>(count, kMaxReservedItems));
    for (std::uint32_t i = 0; i < count; ++i) {
      promised_ -= kMinItemBytes;
      list.push_back(Value(depth + 1));
    }
    return list;
  }

  std::shared_ptr<const SerialRecord> Record(int depth) {
    auto kind = Text();
    if (RecordTypeRegistry::TypeOf(kind) == std::type_index(typeid(void)))
      throw SerializationError("the record kind " + kind + " is not registered");
    const auto count = Number<std::uint32_t>();
    Promise(count, kMinFieldBytes, "record values");
    std::vector<SerialRecord::Field> fields;
    fields.reserve(std::min<std::size_t>(count, kMaxReservedItems));
    for (std::uint32_t i = 0; i < count; ++i) {
      promised_ -= kMinFieldBytes;
      auto name = Text();
      fields.emplace_back(std::move(name), Value(depth + 1));
    }
    try {
      return std::make_shared<const SerialRecord>(std::move(kind), std::move(fields));
    } catch (const ArgumentError& e) {
      throw SerializationError(e.what());
    }
  }

  ByteSpan in_;
  std::size_t position_ = 0;
  // The fewest bytes that the items and fields still owed by the open lists and records need.
  std::size_t promised_ = 0;
};

}  // namespace

Bytes BinaryRecordSerializer::Encode(const SerialValue& value) {
  Writer writer;
  writer.out.assign(std::begin(kMagic), std::end(kMagic));
  writer.out.push_back(kVersion);
  writer.Value(value);
  return std::move(writer.out);
}

SerialValue BinaryRecordSerializer::Decode(ByteSpan bytes) {
  Reader reader(bytes);
  const auto magic = reader.Take(sizeof kMagic);
  if (std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) throw SerializationError("the bytes are not a record stream");
  if (reader.Byte() != kVersion) throw SerializationError("the record stream has an unknown version");
  auto value = reader.Value(0);
  if (!reader.AtEnd()) throw SerializationError("the record stream has bytes after its value");
  return value;
}

}  // namespace engine
