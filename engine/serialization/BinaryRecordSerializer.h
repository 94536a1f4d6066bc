#pragma once
// A self-describing binary format of our own for records: every value carries its type tag, every
// record its kind name and the names of its values, so a reader can check what it builds.
//
//   stream := "VREC" version(1) value
//   value  := tag(u8) payload; numbers little-endian, texts and byte arrays as u32 length + bytes
//   tags   := 0 null, 1 bool (u8 0 or 1), 2 int32, 3 int64, 4 uint64, 5 float, 6 double,
//             7 text, 8 bytes, 9 list (u32 count, values), 10 record (kind text, u32 count,
//             then count times: name text, value)
//
// Only registered record kinds are built (RecordTypeRegistry).

#include <memory>

#include "engine/serialization/RecordTypeRegistry.h"
#include "engine/serialization/SerialValue.h"

namespace engine {

class BinaryRecordSerializer {
 public:
  // The stream of one value. Only what Decode reads back is written: SerializationError for a
  // value nested more than ContentLimits::kMaxRecordDepth levels below the root, and for a record
  // whose kind is not registered. However deep the value, the walk keeps no recursion on the stack.
  [[nodiscard]] static Bytes Encode(const SerialValue& value);
  // Reads a whole stream; SerializationError on anything malformed, on bytes left over, on a value
  // nested past ContentLimits::kMaxRecordDepth, and on any record whose kind is not registered.
  [[nodiscard]] static SerialValue Decode(ByteSpan bytes);

  // The stream of a record object; its type must be registered (InvalidOperationError).
  template <RecordType T>
  [[nodiscard]] static Bytes Serialize(const T& object) {
    if (!RecordTypeRegistry::IsRegistered<T>())
      throw InvalidOperationError("record type " + T::RecordTypeName() + " is not registered");
    return Encode(SerialTraits<T>::To(object));
  }

  // Builds a T from a stream that holds a record of T's kind; SerializationError otherwise.
  template <RecordType T>
  [[nodiscard]] static T Deserialize(ByteSpan bytes) {
    return SerialTraits<T>::From(Decode(bytes));
  }

  // Builds a T when the stream's record is of T's kind, and returns null when it is a record of
  // another registered kind. Malformed streams still raise SerializationError.
  template <RecordType T>
  [[nodiscard]] static std::shared_ptr<T> TryDeserialize(ByteSpan bytes) {
    const auto value = Decode(bytes);
    const auto* record = std::get_if<std::shared_ptr<const SerialRecord>>(&value.Get());
    if (!record || (*record)->Kind() != T::RecordTypeName()) return nullptr;
    return std::make_shared<T>(SerialTraits<T>::From(value));
  }
};

}  // namespace engine
