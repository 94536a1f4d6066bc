#pragma once
// A thread-safe in-memory store with the host store's contract, for tests.

#include <map>
#include <shared_mutex>

#include "engine/storage/KeyValueStore.h"

namespace engine {

class MemoryKeyValueStore final : public KeyValueStore {
 public:
  [[nodiscard]] bool IsValid() const override { return true; }
  [[nodiscard]] bool HasKey(ByteSpan key) const override;
  [[nodiscard]] Bytes Get(ByteSpan key) const override;
  bool Put(ByteSpan key, ByteSpan value) override;
  void Reset() override;

  [[nodiscard]] std::size_t Count() const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<Bytes, Bytes, std::less<>> entries_;
};

}  // namespace engine
