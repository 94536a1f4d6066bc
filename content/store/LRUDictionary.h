#pragma once
// A dictionary with a capacity that remembers the order in which its entries were last used and
// drops the least recently used one when a new one does not fit. Lookups, uses and evictions take
// constant time. One thread at a time.
//
// Its stored form is a record of four named values: "cap" (int32), "rd" (bool), and the lists
// "ks" and "vs" of keys and values, least recently used first.

#include <cstdint>
#include <functional>
#include <list>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/store/IBinaryConvertible.h"
#include "engine/Errors.h"
#include "engine/serialization/BinaryRecordSerializer.h"

namespace vemlo {

template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class LRUDictionary final : public IBinaryConvertible {
 public:
  using Pair = std::pair<K, V>;
  using History = std::list<Pair>;

  explicit LRUDictionary(std::int32_t capacity) : m_Capacity(capacity) {}

  // The reading side of the stored form: the capacity, then every pair added in list order, then
  // the read-only flag (so a read-only dictionary comes back with its entries). A missing or
  // mistyped value ends the reading and keeps what was read so far.
  explicit LRUDictionary(const engine::SerialRecord& record) {
    try {
      m_Capacity = record.GetValue<std::int32_t>("cap");
      const auto keys = record.GetValue<std::vector<K>>("ks");
      const auto values = record.GetValue<std::vector<V>>("vs");
      for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) Add(keys[i], values[i]);
      m_ReadOnly = record.GetValue<bool>("rd");
    } catch (const engine::Error&) {
    }
  }

  LRUDictionary(const LRUDictionary& other)
      : IBinaryConvertible(other), m_Capacity(other.m_Capacity), m_ReadOnly(other.m_ReadOnly), m_History(other.m_History) {
    Reindex();
  }
  LRUDictionary& operator=(const LRUDictionary& other) {
    if (this != &other) {
      m_Capacity = other.m_Capacity;
      m_ReadOnly = other.m_ReadOnly;
      m_History = other.m_History;
      Reindex();
    }
    return *this;
  }
  // Moving keeps the list's nodes, so the index stays valid.
  LRUDictionary(LRUDictionary&&) noexcept = default;
  LRUDictionary& operator=(LRUDictionary&&) noexcept = default;

  [[nodiscard]] std::int32_t GetCapacity() const noexcept { return m_Capacity; }
  // Lowering the capacity removes nothing at once.
  void SetCapacity(std::int32_t capacity) noexcept { m_Capacity = capacity; }
  void SetReadOnly(bool readOnly) noexcept { m_ReadOnly = readOnly; }
  [[nodiscard]] bool IsReadOnly() const noexcept { return m_ReadOnly; }
  [[nodiscard]] std::int32_t Count() const noexcept { return static_cast<std::int32_t>(m_Dictionary.size()); }

  // The value, marking the entry most recently used; the default V when the key is absent (and
  // nothing is added).
  [[nodiscard]] V operator[](const K& key) {
    V value{};
    TryGetValue(key, value);
    return value;
  }
  bool TryGetValue(const K& key, V& value) {
    const auto it = m_Dictionary.find(key);
    if (it == m_Dictionary.end()) {
      value = V{};
      return false;
    }
    m_History.splice(m_History.end(), m_History, it->second);
    value = it->second->second;
    return true;
  }
  // The indexer's set: the add algorithm.
  void Set(const K& key, const V& value) { Add(key, value); }

  // Does nothing when read-only. When full, first drops the least recently used entry (also when
  // the key is present); then a present key becomes most recently used, keeping its old value,
  // and a new key is appended. With nothing to drop and no room, InvalidOperationError.
  void Add(const K& key, const V& value) {
    if (m_ReadOnly) return;
    if (Count() >= m_Capacity) {
      if (m_History.empty()) throw engine::InvalidOperationError("The dictionary has no room and nothing to remove.");
      m_Dictionary.erase(m_History.front().first);
      m_History.pop_front();
    }
    if (const auto it = m_Dictionary.find(key); it != m_Dictionary.end()) {
      m_History.splice(m_History.end(), m_History, it->second);
      return;
    }
    m_History.emplace_back(key, value);
    m_Dictionary.emplace(key, std::prev(m_History.end()));
  }
  void Add(const Pair& pair) { Add(pair.first, pair.second); }

  // Presence only: neither the pair's value nor the use order is looked at or changed.
  [[nodiscard]] bool ContainsKey(const K& key) const { return m_Dictionary.find(key) != m_Dictionary.end(); }
  [[nodiscard]] bool Contains(const Pair& pair) const { return ContainsKey(pair.first); }

  bool Remove(const K& key) {
    const auto it = m_Dictionary.find(key);
    if (it == m_Dictionary.end()) return false;
    m_History.erase(it->second);
    m_Dictionary.erase(it);
    return true;
  }
  [[noreturn]] bool Remove(const Pair&) { throw engine::NotSupportedError("LRUDictionary: removing a key and value pair is not offered; remove by key"); }
  // Also when read-only.
  void Clear() {
    m_Dictionary.clear();
    m_History.clear();
  }

  // Least recently used first.
  [[nodiscard]] std::vector<K> Keys() const {
    std::vector<K> keys;
    keys.reserve(m_History.size());
    for (const auto& pair : m_History) keys.push_back(pair.first);
    return keys;
  }
  [[nodiscard]] std::vector<V> Values() const {
    std::vector<V> values;
    values.reserve(m_History.size());
    for (const auto& pair : m_History) values.push_back(pair.second);
    return values;
  }
  [[nodiscard]] std::vector<Pair> GetList() const { return {m_History.begin(), m_History.end()}; }
  [[nodiscard]] typename History::const_iterator begin() const noexcept { return m_History.begin(); }
  [[nodiscard]] typename History::const_iterator end() const noexcept { return m_History.end(); }
  // The pairs, least recently used first, to array positions startIndex, startIndex + 1, ...; a
  // position past the array's end raises ArgumentOutOfRangeError.
  void CopyTo(std::span<Pair> array, std::int32_t startIndex) const {
    std::int64_t at = startIndex;
    for (const auto& pair : m_History) {
      if (at < 0 || static_cast<std::size_t>(at) >= array.size())
        throw engine::ArgumentOutOfRangeError("cannot copy a pair to position " + std::to_string(at) + " of an array of " +
                                              std::to_string(array.size()));
      array[static_cast<std::size_t>(at++)] = pair;
    }
  }

  // Same capacity, flag and count, and equal keys and values position by position in use order.
  [[nodiscard]] bool Equals(const LRUDictionary& other) const {
    if (m_Capacity != other.m_Capacity || m_ReadOnly != other.m_ReadOnly || Count() != other.Count()) return false;
    auto a = m_History.begin();
    for (auto b = other.m_History.begin(); b != other.m_History.end(); ++a, ++b)
      if (!KeyEqual{}(a->first, b->first) || !(a->second == b->second)) return false;
    return true;
  }
  friend bool operator==(const LRUDictionary& a, const LRUDictionary& b) { return a.Equals(b); }

  // --- the stored form
  [[nodiscard]] static std::string RecordTypeName() {
    return "vemlo.LRUDictionary<" + engine::SerialTraits<K>::TypeName() + "," + engine::SerialTraits<V>::TypeName() + ">";
  }
  void GetObjectData(engine::SerialRecord& record) const {
    record.AddValue("cap", m_Capacity);
    record.AddValue("rd", m_ReadOnly);
    record.AddValue("ks", Keys());
    record.AddValue("vs", Values());
  }
  [[nodiscard]] engine::Bytes ToBinary() const override {
    RegisterRecordType();
    return engine::BinaryRecordSerializer::Serialize(*this);
  }
  // Takes over the capacity, flag and entries of the dictionary in the bytes; SerializationError
  // when they are not a stored dictionary of the same K and V.
  void FromBinary(engine::ByteSpan bytes) override {
    RegisterRecordType();
    *this = engine::BinaryRecordSerializer::Deserialize<LRUDictionary>(bytes);
  }
  [[nodiscard]] std::int32_t GetBinarySize() const override { return static_cast<std::int32_t>(ToBinary().size()); }

  // Lets the record format build this dictionary type (ToBinary and FromBinary do it themselves:
  // they name no other kind).
  static void RegisterRecordType() { engine::RecordTypeRegistry::Register<LRUDictionary>(); }

 private:
  void Reindex() {
    m_Dictionary.clear();
    for (auto it = m_History.begin(); it != m_History.end(); ++it) m_Dictionary.emplace(it->first, it);
  }

  std::int32_t m_Capacity = 0;
  bool m_ReadOnly = false;
  std::unordered_map<K, typename History::iterator, Hash, KeyEqual> m_Dictionary;
  History m_History;
};

}  // namespace vemlo
