/*
 * Keeps committed entries in an ordered map and each thread's open batches beside it, both guarded
 * by one shared mutex. Reads share the lock and ask the calling thread's batch before the map.
 * Writes take it exclusively and reach the map directly only when that thread has no batch open.
 * An outermost commit applies its records under the same exclusive lock, so readers see all of
 * them or none.
 */
#include "engine/storage/MemoryKeyValueStore.h"

#include <cstring>
#include <mutex>

namespace engine {

bool MemoryKeyValueStore::KeyOrder::operator()(ByteSpan a, ByteSpan b) const noexcept {
  const auto common = a.size() < b.size() ? a.size() : b.size();
  // An empty span may have a null pointer, which memcmp must not be given. On a tie the shorter
  // key sorts first: {1} before {1, 0}.
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order < 0 : a.size() < b.size();
}

bool MemoryKeyValueStore::HasKey(ByteSpan key) const {
  std::shared_lock lock(mutex_);
  if (const auto mine = batches_.Find(key); mine.seen != BatchWrites::Seen::NotWritten) return mine.seen == BatchWrites::Seen::Written;
  return entries_.find(key) != entries_.end();
}

Bytes MemoryKeyValueStore::Get(ByteSpan key) const {
  std::shared_lock lock(mutex_);
  if (const auto mine = batches_.Find(key); mine.seen != BatchWrites::Seen::NotWritten)
    return Bytes(mine.value.begin(), mine.value.end());
  const auto it = entries_.find(key);
  return it == entries_.end() ? Bytes{} : it->second;
}

bool MemoryKeyValueStore::Put(ByteSpan key, ByteSpan value) {
  std::unique_lock lock(mutex_);
  if (batches_.Put(key, value)) return true;
  Bytes stored(value.begin(), value.end());
  const auto it = entries_.find(key);
  if (it != entries_.end()) {
    it->second = std::move(stored);
  } else {
    entries_.emplace(Bytes(key.begin(), key.end()), std::move(stored));
  }
  return true;
}

bool MemoryKeyValueStore::Remove(ByteSpan key) {
  std::unique_lock lock(mutex_);
  if (batches_.Remove(key)) return true;
  if (const auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
  return true;
}

void MemoryKeyValueStore::Reset() {
  std::unique_lock lock(mutex_);
  if (!batches_.Reset()) entries_.clear();
}

void MemoryKeyValueStore::BeginBatch() {
  std::unique_lock lock(mutex_);
  batches_.Begin();
}

void MemoryKeyValueStore::CommitBatch() {
  std::unique_lock lock(mutex_);
  // An inner batch returns nothing here, as its writes joined the batch around it.
  if (auto writes = batches_.Commit("the in-memory key-value store")) Apply(*writes);
}

void MemoryKeyValueStore::RollBackBatch() noexcept {
  std::unique_lock lock(mutex_);
  batches_.RollBack();
}

// Whole or not at all: every allocation is made before the first entry changes, and what follows
// cannot fail.
void MemoryKeyValueStore::Apply(const BatchWrites::Committed& writes) {
  Entries added;
  std::vector<std::pair<Entries::iterator, Bytes>> replaced;
  std::vector<Entries::iterator> removed;
  // After a reset every key counts as absent, so no iterator is kept that clear() would
  // invalidate.
  const auto at = [&](ByteSpan key) { return writes.ResetsFirst() ? entries_.end() : entries_.find(key); };
  writes.ForEach([&](const BatchWrites::Record& record) {
    const auto it = at(record.Key());
    if (record.kind == BatchWrites::Kind::Remove) {
      if (it != entries_.end()) removed.push_back(it);
    } else if (it != entries_.end()) {
      replaced.emplace_back(it, Bytes(record.Value().begin(), record.Value().end()));
    } else {
      added.insert_or_assign(Bytes(record.Key().begin(), record.Key().end()), Bytes(record.Value().begin(), record.Value().end()));
    }
  });
  if (writes.ResetsFirst()) entries_.clear();
  // With a and b stored, a batch that puts a and c and removes b swaps a's value, erases b and
  // merges c's node; none of these steps allocates.
  for (auto& [it, value] : replaced) it->second.swap(value);
  for (const auto it : removed) entries_.erase(it);
  entries_.merge(added);
}

std::size_t MemoryKeyValueStore::Count() const {
  std::shared_lock lock(mutex_);
  return entries_.size();
}

}  // namespace engine
