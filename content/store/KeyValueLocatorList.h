#pragma once
// An ordered list whose items live in a store under a key prefix P:
//   P + "_length"      the count, as an int32 (absent: 0)
//   P + "_index_" + i  item i (decimal i, no padding), in the subclass's encoding
// Every operation reads or writes the store at once; only the count is cached, read once when the
// list object is made. Making a list object and reading it writes nothing: a prefix that the store
// does not know reads as an empty list, and its count is first written by a change. Entries at or
// above the count may stay in the store and are never read. An item is stored before the count
// that includes it, so a list never counts an item that is not there. A stored count that cannot
// be right (below zero, or counting a last item that the store does not hold) is refused when the
// list object is made; a gap further down is not looked for, since that would cost a read per
// item. One list object is for one thread at a time.
//
// A bulk writer appends through AppendMany, which stores each item as Add does but writes the
// count once, at Finish, instead of after every item.

#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "content/store/IKeyValueLocator.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "engine/Errors.h"

namespace vemlo {

template <class T>
class KeyValueLocatorList {
 public:
  static constexpr std::string_view LENGTH_KEY_SUFFIX = "_length";
  static constexpr std::string_view INDEX_KEY_SUFFIX = "_index_";

  // Reads the count (0 when the store has none under the length key). A stored count that cannot
  // be right raises FormatError.
  KeyValueLocatorList(std::shared_ptr<IKeyValueLocator> locator, std::string_view prefix)
      : m_LengthKey(std::string(prefix) + std::string(LENGTH_KEY_SUFFIX)),
        m_IndexKeyPrefix(std::string(prefix) + std::string(INDEX_KEY_SUFFIX)),
        m_Locator(std::move(locator)) {
    if (!m_Locator) throw engine::ArgumentNullError("KeyValueLocatorList: the store is null");
    if (!KeyValueLocatorUtil::HasKey(*m_Locator, m_LengthKey)) return;
    const auto stored = KeyValueLocatorUtil::GetInt(*m_Locator, m_LengthKey);
    if (stored < 0)
      throw engine::FormatError("KeyValueLocatorList: the count " + std::to_string(stored) + " stored under '" + m_LengthKey +
                                "' is below zero");
    if (stored > 0 && !KeyValueLocatorUtil::HasKey(*m_Locator, KeyOf(stored - 1)))
      throw engine::FormatError("KeyValueLocatorList: the count " + std::to_string(stored) + " stored under '" + m_LengthKey +
                                "' counts an item that the store does not hold");
    m_Length = stored;
  }
  virtual ~KeyValueLocatorList() = default;
  KeyValueLocatorList(const KeyValueLocatorList&) = delete;
  KeyValueLocatorList& operator=(const KeyValueLocatorList&) = delete;

  // A flag for callers; nothing enforces it.
  bool IsReadOnly = false;

  [[nodiscard]] std::int32_t Length() const noexcept { return m_Length; }
  [[nodiscard]] virtual std::int32_t Count() const { return m_Length; }

  // Item i; ArgumentOutOfRangeError unless 0 <= i < Count.
  [[nodiscard]] virtual T GetAt(std::int32_t index) { return Get(ItemKey(index)); }
  [[nodiscard]] T operator[](std::int32_t index) { return GetAt(index); }
  virtual void SetAt(std::int32_t index, const T& item) { Put(ItemKey(index), item); }

  // Stores the item at index Count, then the count that includes it; an item the store refuses
  // (or that cannot be encoded) leaves the count as it was. A full list raises OverflowError.
  virtual void Add(const T& item) {
    if (StoreNext(item)) SetLength(m_Length);
  }

  // Appends items one by one, each stored at once as Add stores it, and writes the count that
  // includes them all once, at Finish. Until then the list object counts them (its reads see
  // them) but the stored count does not; an appender dropped without Finish puts the list's count
  // back as it was, and the items it stored lie beyond the count, never read. While it lives, use
  // the list only through it and through reads.
  class BulkAppend {
   public:
    explicit BulkAppend(KeyValueLocatorList& list) : m_List(&list), m_LengthBefore(list.m_Length) {}
    ~BulkAppend() {
      if (m_List) m_List->m_Length = m_LengthBefore;
    }
    BulkAppend(const BulkAppend&) = delete;
    BulkAppend& operator=(const BulkAppend&) = delete;

    // Stores the item at index Count; false, counting nothing, when it is not stored. A full list
    // raises OverflowError.
    bool Add(const T& item) { return Live().StoreNext(item); }
    // Writes the count, when an item was added, and ends the appender.
    void Finish() {
      auto& list = Live();
      m_List = nullptr;
      if (list.m_Length != m_LengthBefore) list.SetLength(list.m_Length);
    }

   private:
    KeyValueLocatorList& Live() const {
      if (!m_List) throw engine::InvalidOperationError("KeyValueLocatorList: the bulk append has already finished");
      return *m_List;
    }
    KeyValueLocatorList* m_List;
    std::int32_t m_LengthBefore;
  };
  [[nodiscard]] BulkAppend AppendMany() { return BulkAppend(*this); }
  // The count becomes 0; the items stay in the store.
  virtual void Clear() { SetLength(0); }
  [[nodiscard]] virtual bool Contains(const T& item) { return IndexOf(item) >= 0; }
  [[nodiscard]] virtual std::int32_t IndexOf(const T& item) {
    for (std::int32_t i = 0; i < Count(); ++i)
      if (GetAt(i) == item) return i;
    return -1;
  }
  // Replaces item i, as SetAt does; the count does not change.
  virtual void Insert(std::int32_t index, const T& item) { SetAt(index, item); }
  virtual bool Remove(const T& item) {
    const auto i = IndexOf(item);
    if (i < 0) return false;
    RemoveAt(i);
    return true;
  }
  // Moves every later item down by one, then lowers the count.
  virtual void RemoveAt(std::int32_t index) {
    (void)ItemKey(index);
    for (std::int32_t j = index; j < Count() - 1; ++j) SetAt(j, GetAt(j + 1));
    SetLength(Count() - 1);
  }
  // Copies items from index 0 while they last and the array's length allows, to
  // array[arrayIndex + i]; a position past the array's end raises ArgumentOutOfRangeError after the
  // items before it were copied.
  virtual void CopyTo(std::span<T> array, std::int32_t arrayIndex) {
    for (std::int32_t i = 0; i < Count() && static_cast<std::size_t>(i) < array.size(); ++i) {
      const std::int64_t at = static_cast<std::int64_t>(arrayIndex) + i;
      if (at < 0 || static_cast<std::size_t>(at) >= array.size())
        throw engine::ArgumentOutOfRangeError("cannot copy item " + std::to_string(i) + " to position " + std::to_string(at) +
                                              " of an array of " + std::to_string(array.size()));
      array[static_cast<std::size_t>(at)] = GetAt(i);
    }
  }

  // Walks the list reading the store at each step: MoveNext, Current, Reset.
  class KVEnumeratorGeneric {
   public:
    explicit KVEnumeratorGeneric(KeyValueLocatorList& list) : m_List(list) {}
    bool MoveNext() { return ++m_CurrentIndex < m_List.Count(); }
    // The item at the current index; the indexer's range error before the first MoveNext and
    // after the end.
    [[nodiscard]] T Current() { return m_List.GetAt(m_CurrentIndex); }
    void Reset() noexcept { m_CurrentIndex = -1; }
    void Dispose() noexcept {}

   private:
    KeyValueLocatorList& m_List;
    std::int32_t m_CurrentIndex = -1;
  };
  [[nodiscard]] KVEnumeratorGeneric GetEnumerator() { return KVEnumeratorGeneric(*this); }

 protected:
  // The item codecs of the subclass; Put returns what the store's Put returned.
  [[nodiscard]] virtual T Get(const std::string& key) = 0;
  virtual bool Put(const std::string& key, const T& item) = 0;

  [[nodiscard]] IKeyValueLocator& Locator() const noexcept { return *m_Locator; }

  void SetLength(std::int32_t length) {
    m_Length = length;
    KeyValueLocatorUtil::Put(*m_Locator, m_LengthKey, length);
  }

 private:
  // Stores the item at index Count and counts it in memory only; false when it was not stored.
  bool StoreNext(const T& item) {
    const auto c = m_Length;
    if (c == std::numeric_limits<std::int32_t>::max())
      throw OverflowError("KeyValueLocatorList: the list under '" + m_LengthKey + "' cannot hold another item");
    if (!Put(KeyOf(c), item)) return false;
    m_Length = c + 1;
    return true;
  }

  // The key of item i, after the range check.
  const std::string& ItemKey(std::int32_t index) {
    if (const std::int32_t count = Count(); index < 0 || index >= count)
      throw engine::ArgumentOutOfRangeError("KeyValueLocatorList: index " + std::to_string(index) + " is outside a list of " +
                                            std::to_string(count) + " items");
    return KeyOf(index);
  }
  // The key of item i, built in the one reused builder.
  const std::string& KeyOf(std::int32_t index) {
    m_StringBuilder.clear();
    m_StringBuilder.append(m_IndexKeyPrefix);
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    m_StringBuilder.append(digits, end);
    return m_StringBuilder;
  }

  std::string m_LengthKey;
  std::string m_IndexKeyPrefix;
  std::shared_ptr<IKeyValueLocator> m_Locator;
  std::string m_StringBuilder;
  std::int32_t m_Length = 0;
};

// Items as UTF-8 texts.
class KeyValueLocatorStringList final : public KeyValueLocatorList<std::string> {
 public:
  using KeyValueLocatorList::KeyValueLocatorList;

 protected:
  std::string Get(const std::string& key) override { return KeyValueLocatorUtil::GetString(Locator(), key); }
  bool Put(const std::string& key, const std::string& item) override {
    return KeyValueLocatorUtil::Put(Locator(), key, std::string_view(item));
  }
};

}  // namespace vemlo
