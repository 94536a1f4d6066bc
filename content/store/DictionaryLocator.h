#pragma once
// The framework's in-memory store. Unlike the host's store, Get of a missing key raises
// KeyNotFoundError; nothing in the system uses it, and it takes no locks.

#include <unordered_map>

#include "content/store/ByteArrayComparer.h"
#include "content/store/IKeyValueLocator.h"

namespace vemlo {

class DictionaryLocator final : public IKeyValueLocator {
 public:
  DictionaryLocator() = default;

  bool isValid() override { return true; }
  bool HasKey(engine::ByteSpan key) override;
  engine::Bytes Get(engine::ByteSpan key) override;
  bool Put(engine::ByteSpan key, engine::ByteSpan value) override;
  void Reset() override { m_dict.clear(); }
  bool Remove(engine::ByteSpan key) override;

 private:
  std::unordered_map<engine::Bytes, engine::Bytes, ByteArrayComparer, ByteArrayComparer> m_dict;
};

}  // namespace vemlo
