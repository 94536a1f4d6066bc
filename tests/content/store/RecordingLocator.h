#pragma once
// A store for tests that keeps every write in order, as "key=hex value" or "key removed".

#include <set>
#include <string>
#include <vector>

#include "content/store/IKeyValueLocator.h"
#include "engine/ByteTestSupport.h"
#include "engine/storage/MemoryKeyValueStore.h"

namespace vemlo::testing {

class RecordingLocator final : public IKeyValueLocator {
 public:
  bool isValid() override { return true; }
  bool HasKey(engine::ByteSpan key) override { return store.HasKey(key); }
  engine::Bytes Get(engine::ByteSpan key) override {
    ++reads;
    return store.Get(key);
  }
  bool Put(engine::ByteSpan key, engine::ByteSpan value) override {
    writes.push_back(engine::ToText(key) + "=" + engine::testing::Hex(value));
    if (refuse_writes || refused_keys.contains(engine::ToText(key))) return false;
    return store.Put(key, value);
  }
  void Reset() override { store.Reset(); }
  bool Remove(engine::ByteSpan key) override {
    writes.push_back(engine::ToText(key) + " removed");
    if (refuse_writes || refused_keys.contains(engine::ToText(key))) return false;
    return store.Remove(key);
  }

  // The stored value as hex, or "(none)".
  std::string Stored(std::string_view key) {
    const auto k = engine::AsBytes(key);
    return store.HasKey(k) ? engine::testing::Hex(store.Get(k)) : "(none)";
  }

  engine::MemoryKeyValueStore store;
  std::vector<std::string> writes;
  int reads = 0;
  bool refuse_writes = false;
  std::set<std::string> refused_keys;  // writes under these keys are refused
};

}  // namespace vemlo::testing
