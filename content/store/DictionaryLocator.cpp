/*
 * Keeps entries in a hash map that owns copies of keys and values, so callers' spans need not
 * outlive a call.
 */
#include "content/store/DictionaryLocator.h"

#include "engine/Errors.h"

namespace vemlo {

// The comparer is transparent, so lookup takes the span itself without building a key.
bool DictionaryLocator::HasKey(engine::ByteSpan key) { return m_dict.find(key) != m_dict.end(); }

engine::Bytes DictionaryLocator::Get(engine::ByteSpan key) {
  const auto it = m_dict.find(key);
  if (it == m_dict.end()) throw engine::KeyNotFoundError("DictionaryLocator: nothing is stored under the key");
  return it->second;
}

bool DictionaryLocator::Put(engine::ByteSpan key, engine::ByteSpan value) {
  const auto it = m_dict.find(key);
  if (it != m_dict.end()) {
    it->second.assign(value.begin(), value.end());
  } else {
    m_dict.emplace(engine::Bytes(key.begin(), key.end()), engine::Bytes(value.begin(), value.end()));
  }
  return true;
}

bool DictionaryLocator::Remove(engine::ByteSpan key) {
  if (const auto it = m_dict.find(key); it != m_dict.end()) m_dict.erase(it);
  // Removing an absent key also succeeds.
  return true;
}

}  // namespace vemlo
