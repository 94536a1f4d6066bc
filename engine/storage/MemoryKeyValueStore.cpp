#include "engine/storage/MemoryKeyValueStore.h"

#include <algorithm>
#include <mutex>

namespace engine {
namespace {

// Orders stored keys against a span without copying it.
struct KeyView {
  ByteSpan bytes;
};
bool operator<(const Bytes& a, const KeyView& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.bytes.begin(), b.bytes.end());
}
bool operator<(const KeyView& a, const Bytes& b) {
  return std::lexicographical_compare(a.bytes.begin(), a.bytes.end(), b.begin(), b.end());
}

}  // namespace

bool MemoryKeyValueStore::HasKey(ByteSpan key) const {
  std::shared_lock lock(mutex_);
  return entries_.find(KeyView{key}) != entries_.end();
}

Bytes MemoryKeyValueStore::Get(ByteSpan key) const {
  std::shared_lock lock(mutex_);
  const auto it = entries_.find(KeyView{key});
  return it == entries_.end() ? Bytes{} : it->second;
}

bool MemoryKeyValueStore::Put(ByteSpan key, ByteSpan value) {
  Bytes stored(value.begin(), value.end());
  std::unique_lock lock(mutex_);
  const auto it = entries_.find(KeyView{key});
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
