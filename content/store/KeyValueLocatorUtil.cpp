/*
 * Translates typed values to and from the raw bytes a store holds. Text goes through the byte
 * overloads of Get and Put, while numbers pass through one pair of little-endian helpers, so the
 * layout does not depend on the machine's byte order. Reads with a default ask HasKey first and
 * then use the plain read. The last two functions word the errors that the record templates in the
 * header raise.
 */
#include "content/store/KeyValueLocatorUtil.h"

#include "content/crypto/BinaryUtil.h"
#include "engine/LogQuote.h"

namespace vemlo {
namespace {

// The first `width` bytes of the value under `key`, little-endian; ArgumentError when it is
// shorter, naming the key, the value's length and what `kind` needs (never the value itself).
std::uint64_t ReadLittleEndian(const engine::Bytes& value, std::size_t width, std::string_view key, const char* kind) {
  // Checked before the loop, which indexes the value without bounds checks; a missing key reads as
  // empty and ends here too.
  if (value.size() < width)
    throw engine::ArgumentError("the value under key " + engine::QuoteForLog(key) + " is " + std::to_string(value.size()) +
                                (value.size() == 1 ? " byte" : " bytes") + " long, too short to read as " + kind + ", which needs " +
                                std::to_string(width) + (value.empty() ? " (a key without an entry reads as empty)" : ""));
  std::uint64_t out = 0;
  // Byte i lands at bit 8 * i, so 2C 01 00 00 gives 0x2C + 0x100 = 300. Widening comes before the
  // shift because an int cannot be shifted by 32 or more, as 8-byte values need.
  for (std::size_t i = 0; i < width; ++i) out |= static_cast<std::uint64_t>(value[i]) << (8 * i);
  return out;
}

bool PutLittleEndian(IKeyValueLocator& store, std::string_view key, std::uint64_t value, std::size_t width) {
  // Room for the widest value; width must not exceed 8, and callers here pass 4 or 8.
  std::uint8_t bytes[8];
  for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return KeyValueLocatorUtil::Put(store, key, engine::ByteSpan(bytes, width));
}

}  // namespace

engine::Bytes KeyValueLocatorUtil::Get(IKeyValueLocator& store, std::string_view key) { return store.Get(engine::AsBytes(key)); }

bool KeyValueLocatorUtil::Put(IKeyValueLocator& store, std::string_view key, engine::ByteSpan bytes) {
  return store.Put(engine::AsBytes(key), bytes);
}

bool KeyValueLocatorUtil::HasKey(IKeyValueLocator& store, std::string_view key) { return store.HasKey(engine::AsBytes(key)); }

bool KeyValueLocatorUtil::Remove(IKeyValueLocator& store, std::string_view key) { return store.Remove(engine::AsBytes(key)); }

std::string KeyValueLocatorUtil::GetString(IKeyValueLocator& store, std::string_view key) {
  return BinaryUtil::StringifyUTF8(Get(store, key));
}

std::string KeyValueLocatorUtil::GetString(IKeyValueLocator& store, std::string_view key, std::string_view defaultValue) {
  // The default stands in only for a missing entry; a stored empty text comes back empty.
  return HasKey(store, key) ? GetString(store, key) : std::string(defaultValue);
}

bool KeyValueLocatorUtil::Put(IKeyValueLocator& store, std::string_view key, std::string_view text) {
  // Converting to bytes selects the ByteSpan overload; passing the text unchanged would call this
  // function again.
  return Put(store, key, engine::AsBytes(text));
}

bool KeyValueLocatorUtil::GetBool(IKeyValueLocator& store, std::string_view key) { return ReadLittleEndian(Get(store, key), 1, key, "a bool") != 0; }

bool KeyValueLocatorUtil::GetBool(IKeyValueLocator& store, std::string_view key, bool defaultValue) {
  // A present but empty value still raises ArgumentError instead of giving the default.
  return HasKey(store, key) ? GetBool(store, key) : defaultValue;
}

std::int32_t KeyValueLocatorUtil::GetInt(IKeyValueLocator& store, std::string_view key) {
  // Narrowing to 32 bits first lets the top bit become the sign: FF FF FF FF reads as -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadLittleEndian(Get(store, key), 4, key, "an int32")));
}

std::int32_t KeyValueLocatorUtil::GetInt(IKeyValueLocator& store, std::string_view key, std::int32_t defaultValue) {
  return HasKey(store, key) ? GetInt(store, key) : defaultValue;
}

bool KeyValueLocatorUtil::Put(IKeyValueLocator& store, std::string_view key, std::int32_t value) {
  return PutLittleEndian(store, key, static_cast<std::uint32_t>(value), 4);
}

float KeyValueLocatorUtil::GetFloat(IKeyValueLocator& store, std::string_view key) {
  // Reinterprets the bits rather than converting the number: 00 00 80 3F is 0x3F800000, which is
  // 1.0.
  return std::bit_cast<float>(static_cast<std::uint32_t>(ReadLittleEndian(Get(store, key), 4, key, "a float")));
}

float KeyValueLocatorUtil::GetFloat(IKeyValueLocator& store, std::string_view key, std::int32_t defaultValue) {
  return HasKey(store, key) ? GetFloat(store, key) : static_cast<float>(defaultValue);
}

bool KeyValueLocatorUtil::Put(IKeyValueLocator& store, std::string_view key, float value) {
  return PutLittleEndian(store, key, std::bit_cast<std::uint32_t>(value), 4);
}

std::uint64_t KeyValueLocatorUtil::ReadUInt64(IKeyValueLocator& store, std::string_view key) {
  // GetEnum checks the range of this raw number before casting it.
  return ReadLittleEndian(Get(store, key), 8, key, "an enumeration value");
}

bool KeyValueLocatorUtil::PutUInt64(IKeyValueLocator& store, std::string_view key, std::uint64_t value) {
  return PutLittleEndian(store, key, value, 8);
}

std::string KeyValueLocatorUtil::ValueNamed(std::string_view key) { return "the value under key " + engine::QuoteForLog(key); }

engine::FormatError KeyValueLocatorUtil::NotARecord(std::string_view key, int jsonError, std::size_t byte) {
  std::string what = ValueNamed(key) + " is not a JSON record of the type asked for (JSON error " + std::to_string(jsonError);
  // Zero means the position is unknown, as for JSON that parses but does not fit the record, so it
  // is left out.
  if (byte > 0) what += " at byte " + std::to_string(byte);
  return engine::FormatError(what + ")");
}

}  // namespace vemlo
