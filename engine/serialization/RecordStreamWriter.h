#pragma once
// Writes the binary record format (BinaryRecordSerializer.h) straight from values, with no value
// tree in between: for a bulk writer of many records of one shape, which would otherwise build and
// free a tree per record. A stream it writes decodes as the value BinaryRecordSerializer::Encode
// would have been given: the caller names a record's kind and its values in the order Serialize
// would add them.
//
//   engine::Bytes out;
//   engine::RecordStreamWriter writer(out);  // the stream's mark and version
//   writer.Record("AssetEntry", 2);          // then each value: its name, then the value
//   writer.Name("m_AssetName");
//   writer.Text("hero");
//   writer.Name("m_Tags");
//   writer.TextList(tags);
//
// It checks what Encode checks (a text, byte array or list too long for its 32-bit length), not
// the shape: a record given fewer values than it announced is a stream that does not decode.

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/Bytes.h"
#include "engine/serialization/SerialValue.h"

namespace engine {

class RecordStreamWriter {
 public:
  // Empties `out` (keeping its room) and starts a stream in it.
  explicit RecordStreamWriter(Bytes& out) : out_(out) {
    out_.clear();
    static constexpr std::uint8_t kStart[] = {'V', 'R', 'E', 'C', 1};
    Append(kStart, sizeof kStart);
  }
  RecordStreamWriter(const RecordStreamWriter&) = delete;
  RecordStreamWriter& operator=(const RecordStreamWriter&) = delete;

  // A record of `kind` holding `values` named values, which follow.
  void Record(std::string_view kind, std::size_t values) {
    Tag(kRecord);
    Chars(kind);
    Length(values);
  }
  // The name of a record's next value.
  void Name(std::string_view name) { Chars(name); }

  void Null() { Tag(kNull); }
  void Bool(bool value) {
    Tag(kBool);
    out_.push_back(value ? 1 : 0);
  }
  void Int32(std::int32_t value) {
    Tag(kInt32);
    Raw(std::bit_cast<std::uint32_t>(value));
  }
  void Int64(std::int64_t value) {
    Tag(kInt64);
    Raw(std::bit_cast<std::uint64_t>(value));
  }
  void UInt64(std::uint64_t value) {
    Tag(kUInt64);
    Raw(value);
  }
  void Text(std::string_view text) {
    Tag(kText);
    Chars(text);
  }
  // A list of `items` values, which follow.
  void List(std::size_t items) {
    Tag(kList);
    Length(items);
  }
  void TextList(const std::vector<std::string>& texts) {
    List(texts.size());
    for (const auto& text : texts) Text(text);
  }

 private:
  // The tags of BinaryRecordSerializer.h.
  enum Tags : std::uint8_t { kNull = 0, kBool = 1, kInt32 = 2, kInt64 = 3, kUInt64 = 4, kText = 7, kList = 9, kRecord = 10 };

  void Tag(std::uint8_t tag) { out_.push_back(tag); }
  template <class U>
  void Raw(U raw) {
    std::uint8_t bytes[sizeof(U)];
    for (std::size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    Append(bytes, sizeof(U));
  }
  void Length(std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max()) throw SerializationError("a value is too long to store");
    Raw(static_cast<std::uint32_t>(size));
  }
  void Chars(std::string_view text) {
    Length(text.size());
    Append(text.data(), text.size());
  }
  void Append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), bytes, bytes + size);
  }

  Bytes& out_;
};

}  // namespace engine
