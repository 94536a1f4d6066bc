#include "engine/storage/MemoryKeyValueStore.h"

#include <cstring>
#include <mutex>

namespace engine {

bool MemoryKeyValueStore::KeyOrder::operator()(ByteSpan a, ByteSpan b) const noexcept {
  const auto common = a.size() < b.size() ? a.size() : b.size();
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order < 0 : a.size() < b.size();
}

bool MemoryKeyValueStore::HasKey(ByteSpan key) const {
  std::shared_lock lock(mutex_);
  return entries_.find(key) != entries_.end();
}

Bytes MemoryKeyValueStore::Get(ByteSpan key) const {
  std::shared_lock lock(mutex_);
  const auto it = entries_.find(key);
  return it == entries_.end() ? Bytes{} : it->second;
}

bool MemoryKeyValueStore::Put(ByteSpan key, ByteSpan value) {
  Bytes stored(value.begin(), value.end());
  std::unique_lock lock(mutex_);
  const auto it = entries_.find(key);
  if (it != entries_.end()) {
    it->second = std::move(stored);
  } else {
    entries_.emplace(Bytes(key.begin(), key.end()), std::move(stored));
  }
  return true;
}

void MemoryKeyValueStore::Reset() {
  std::unique_lock lock(mutex_);
  entries_.clear();
}

std::size_t MemoryKeyValueStore::Count() const {
  std::shared_lock lock(mutex_);
  return entries_.size();
}

}  // namespace engine
