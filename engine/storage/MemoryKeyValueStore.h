#pragma once
// A thread-safe in-memory store with the host store's contract, batches included, for tests.

#include <map>
#include <shared_mutex>

#include "engine/storage/BatchWrites.h"
#include "engine/storage/KeyValueStore.h"

namespace engine {

class MemoryKeyValueStore final : public KeyValueStore {
 public:
  [[nodiscard]] bool IsValid() const override { return true; }
  [[nodiscard]] bool HasKey(ByteSpan key) const override;
  [[nodiscard]] Bytes Get(ByteSpan key) const override;
  bool Put(ByteSpan key, ByteSpan value) override;
  bool Remove(ByteSpan key) override;
  void Reset() override;

  void BeginBatch() override;
  void CommitBatch() override;
  void RollBackBatch() noexcept override;

  // The committed entries.
  [[nodiscard]] std::size_t Count() const;

 private:
  // Orders keys by their bytes, and looks them up by a span without copying it.
  struct KeyOrder {
    using is_transparent = void;
    bool operator()(ByteSpan a, ByteSpan b) const noexcept;
  };
  using Entries = std::map<Bytes, Bytes, KeyOrder>;

  void Apply(const BatchWrites::Committed& writes);

  mutable std::shared_mutex mutex_;
  Entries entries_;
  BatchWrites batches_;
};

}  // namespace engine
