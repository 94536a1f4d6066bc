#pragma once
// The one place that fixes the byte layout of every value kept in a store. Keys are the UTF-8 of
// the key text; values are little-endian and carry no type tag or length prefix:
//   text   UTF-8, no byte-order mark          bool   1 byte, 1 or 0 (read: first byte non-zero)
//   int32  4 bytes, two's complement          float  4 bytes, IEEE-754 binary32
//   enum   8 bytes, unsigned 64-bit           record UTF-8 of its JSON text
// Fixed-width reads raise ArgumentError when the value is shorter than its width (a missing key
// reads as an empty value) and ignore bytes beyond it.

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "content/store/IKeyValueLocator.h"
#include "engine/ContentJson.h"
#include "engine/Errors.h"

namespace vemlo {

// A number that does not fit the type it is converted to.
class OverflowError : public engine::Error {
 public:
  explicit OverflowError(const std::string& what = "the number does not fit the type it is read or written as") : engine::Error(what) {}
};

class KeyValueLocatorUtil {
 public:
  [[nodiscard]] static engine::Bytes Get(IKeyValueLocator& store, std::string_view key);
  static bool Put(IKeyValueLocator& store, std::string_view key, engine::ByteSpan bytes);
  [[nodiscard]] static bool HasKey(IKeyValueLocator& store, std::string_view key);
  // Takes the entry away; returns what the store's Remove returned.
  static bool Remove(IKeyValueLocator& store, std::string_view key);

  [[nodiscard]] static std::string GetString(IKeyValueLocator& store, std::string_view key);
  [[nodiscard]] static std::string GetString(IKeyValueLocator& store, std::string_view key, std::string_view defaultValue);
  static bool Put(IKeyValueLocator& store, std::string_view key, std::string_view text);
  static bool Put(IKeyValueLocator& store, std::string_view key, const char* text) {
    return Put(store, key, std::string_view(text));
  }

  [[nodiscard]] static bool GetBool(IKeyValueLocator& store, std::string_view key);
  [[nodiscard]] static bool GetBool(IKeyValueLocator& store, std::string_view key, bool defaultValue);
  template <class B>
    requires std::same_as<B, bool>
  static bool Put(IKeyValueLocator& store, std::string_view key, B value) {
    const std::uint8_t byte = value ? 1 : 0;
    return Put(store, key, engine::ByteSpan(&byte, 1));
  }

  [[nodiscard]] static std::int32_t GetInt(IKeyValueLocator& store, std::string_view key);
  [[nodiscard]] static std::int32_t GetInt(IKeyValueLocator& store, std::string_view key, std::int32_t defaultValue);
  static bool Put(IKeyValueLocator& store, std::string_view key, std::int32_t value);

  [[nodiscard]] static float GetFloat(IKeyValueLocator& store, std::string_view key);
  // The default is an int32, converted to float.
  [[nodiscard]] static float GetFloat(IKeyValueLocator& store, std::string_view key, std::int32_t defaultValue);
  static bool Put(IKeyValueLocator& store, std::string_view key, float value);

  // Raises OverflowError when the stored number does not fit U's underlying type.
  template <class U>
    requires std::is_enum_v<U>
  [[nodiscard]] static U GetEnum(IKeyValueLocator& store, std::string_view key) {
    using Underlying = std::underlying_type_t<U>;
    const std::uint64_t raw = ReadUInt64(store, key);
    if (raw > static_cast<std::uint64_t>(std::numeric_limits<Underlying>::max())) throw OverflowError();
    return static_cast<U>(static_cast<Underlying>(raw));
  }
  template <class U>
    requires std::is_enum_v<U>
  [[nodiscard]] static U GetEnum(IKeyValueLocator& store, std::string_view key, U defaultValue) {
    return HasKey(store, key) ? GetEnum<U>(store, key) : defaultValue;
  }
  // A value below zero raises OverflowError and writes nothing.
  template <class U>
    requires std::is_enum_v<U>
  static bool Put(IKeyValueLocator& store, std::string_view key, U value) {
    const auto number = static_cast<std::underlying_type_t<U>>(value);
    if constexpr (std::is_signed_v<std::underlying_type_t<U>>)
      if (number < 0) throw OverflowError();
    return PutUInt64(store, key, static_cast<std::uint64_t>(number));
  }

  // Records as JSON through their to_json / from_json; a value that is not JSON of the record, or
  // is past the content limits (ContentLimits.h), raises FormatError. The error names the key but
  // never repeats the value: stored values may be secrets.
  template <class U>
  [[nodiscard]] static U GetAny(IKeyValueLocator& store, std::string_view key) {
    const auto text = GetString(store, key);
    try {
      return engine::ParseContentJsonKeepingParserErrors<nlohmann::ordered_json>(text, ValueNamed(key)).template get<U>();
    } catch (const nlohmann::json::parse_error& e) {
      throw NotARecord(key, e.id, e.byte);
    } catch (const nlohmann::json::exception& e) {
      throw NotARecord(key, e.id, 0);
    }
  }
  template <class U>
  [[nodiscard]] static U GetAny(IKeyValueLocator& store, std::string_view key, U defaultValue) {
    return HasKey(store, key) ? GetAny<U>(store, key) : std::move(defaultValue);
  }
  // The JSON is made whole before anything is written. Bytes of the record's texts that are not
  // UTF-8 become U+FFFD, as in every text decoder of this code base, so no record is refused for
  // them half-way.
  template <class U>
  static bool PutAny(IKeyValueLocator& store, std::string_view key, const U& value) {
    const nlohmann::ordered_json json = value;
    const auto text = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return Put(store, key, std::string_view(text));
  }

 private:
  [[nodiscard]] static std::uint64_t ReadUInt64(IKeyValueLocator& store, std::string_view key);
  static bool PutUInt64(IKeyValueLocator& store, std::string_view key, std::uint64_t value);
  // "the value under key '<key>'", the subject of the errors about it.
  [[nodiscard]] static std::string ValueNamed(std::string_view key);
  // The error of a stored value that is not JSON of the record asked for; `byte` 0 when unknown.
  [[nodiscard]] static engine::FormatError NotARecord(std::string_view key, int jsonError, std::size_t byte);
};

}  // namespace vemlo
