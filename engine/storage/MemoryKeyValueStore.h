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
  // Orders keys by their bytes, and looks them up by a span without copying it.
  struct KeyOrder {
    using is_transparent = void;
    bool operator()(ByteSpan a, ByteSpan b) const noexcept;
  };

  mutable std::shared_mutex mutex_;
  std::map<Bytes, Bytes, KeyOrder> entries_;
};

}  // namespace engine
