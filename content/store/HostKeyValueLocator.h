#pragma once
// The host's engine store (SQLite in the app, in memory in tests) seen as an IKeyValueLocator.

#include <memory>

#include "content/store/IKeyValueLocator.h"
#include "engine/storage/KeyValueStore.h"

namespace vemlo {

class HostKeyValueLocator final : public IKeyValueLocator {
 public:
  explicit HostKeyValueLocator(std::shared_ptr<engine::KeyValueStore> store);

  bool isValid() override { return m_Store->IsValid(); }
  bool HasKey(engine::ByteSpan key) override { return m_Store->HasKey(key); }
  engine::Bytes Get(engine::ByteSpan key) override { return m_Store->Get(key); }
  bool Put(engine::ByteSpan key, engine::ByteSpan value) override { return m_Store->Put(key, value); }
  void Reset() override { m_Store->Reset(); }
  bool Remove(engine::ByteSpan key) override { return m_Store->Remove(key); }

  // The store itself, for the host's own calls (the batches of LocatorBatch).
  [[nodiscard]] engine::KeyValueStore& Store() const noexcept { return *m_Store; }

 private:
  std::shared_ptr<engine::KeyValueStore> m_Store;
};

}  // namespace vemlo
