/*
 * Holds the writes of open key-value batches per thread until the outermost batch commits. Each
 * write is copied into the thread's arena as a record, and a hash index maps its key to the newest
 * record, through which lookups see it. Begin pushes a level that marks where records, arena and
 * last Reset stood, and a rollback returns to those marks. Committing an inner level only drops
 * its marks, while the outermost commit moves records and arena out together. The map of threads
 * is shared and no lock is taken here, so calls must be serialised from outside.
 */
#include "engine/storage/BatchWrites.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string_view>

#include "engine/Errors.h"
#include "engine/storage/KeyValueStore.h"

namespace engine {
namespace {

bool SameBytes(ByteSpan a, ByteSpan b) noexcept {
  // An empty span may have a null pointer, which memcmp must not be given even for zero bytes.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The calling thread's number, given on its first call: no other thread is given it. Plain
// thread-local data, so reading it costs what reading a thread id does.
thread_local std::uint64_t t_thread_number = 0;

std::uint64_t NumberOfThisThread() noexcept {
  static std::atomic<std::uint64_t> next{1};
  // Zero means not numbered yet, so counting starts at 1. Relaxed order is enough because only
  // uniqueness matters.
  if (t_thread_number == 0) t_thread_number = next.fetch_add(1, std::memory_order_relaxed);
  return t_thread_number;
}

// A token that lives as long as the calling thread: what it hands out expires when the thread ends.
const std::shared_ptr<const void>& LifeOfThisThread() {
  thread_local const std::shared_ptr<const void> life = std::make_shared<const char>('\0');
  return life;
}

}  // namespace

// ---------------------------------------------------------------- the arena

std::uint8_t* BatchWrites::Arena::Allocate(std::size_t size) {
  if (size == 0) return nullptr;
  if (size > kChunkSize / 4) {
    // A large record gets a chunk of its own, so the small ones waste little.
    auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    // small_ keeps pointing at its older chunk, so later small records go on filling that one.
    chunks_.push_back(std::move(chunk));
    return chunks_.back().get();
  }
  // A size that gets here is at most a quarter chunk, so it fits a new chunk and leaves less than
  // a quarter unused in the old one.
  if (small_ == kNoChunk || used_ + size > kChunkSize) {
    auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize);
    chunks_.push_back(std::move(chunk));
    small_ = chunks_.size() - 1;
    used_ = 0;
  }
  auto* bytes = chunks_[small_].get() + used_;
  used_ += size;
  return bytes;
}

// Chunks are only ever appended, so dropping those past the mark restores the earlier state. No
// record may still point at bytes handed out after the mark.
void BatchWrites::Arena::TruncateTo(const Mark& mark) noexcept {
  while (chunks_.size() > mark.chunks) chunks_.pop_back();
  small_ = mark.small;
  used_ = mark.used;
}

void BatchWrites::Arena::Clear() noexcept {
  // Swapping with an empty vector also frees the vector's own storage, which clear() would keep.
  std::vector<std::unique_ptr<std::uint8_t[]>>().swap(chunks_);
  small_ = kNoChunk;
  used_ = 0;
}

// ---------------------------------------------------------------- the key index

std::uint32_t BatchWrites::KeyIndex::Hash(ByteSpan key) noexcept {
  const auto hash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  // Folds the upper half into the 32 bits that are kept, so both halves affect the slot.
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// Linear probing from the hash's home slot. The loop ends because Insert keeps at least half the
// slots empty. The slot returned is good only until the next Insert or Erase, which may move
// entries.
std::size_t BatchWrites::KeyIndex::Find(ByteSpan key, std::uint32_t hash, const std::vector<Record>& records) const noexcept {
  if (slots_.empty()) return kMissing;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const auto entry = slots_[slot];
    if (entry == 0) return kMissing;
    if (static_cast<std::uint32_t>(entry >> 32) == hash && SameBytes(records[RecordAt(slot)].Key(), key)) return slot;
  }
}

std::uint32_t BatchWrites::KeyIndex::RecordAt(std::size_t slot) const noexcept {
  // An entry has the hash in its upper 32 bits and the record number plus one in the lower, so
  // record 0 differs from an empty slot: a lower half of 6 means record 5.
  return static_cast<std::uint32_t>(slots_[slot] & 0xFFFFFFFFu) - 1;
}

void BatchWrites::KeyIndex::SetRecord(std::size_t slot, std::uint32_t record) noexcept {
  slots_[slot] = (slots_[slot] & ~std::uint64_t{0xFFFFFFFFu}) | (std::uint64_t{record} + 1);
}

void BatchWrites::KeyIndex::Insert(std::uint32_t hash, std::uint32_t record) {
  // With 256 slots the 129th key doubles the table, since 129 * 2 exceeds 256. Growing comes
  // first, so a failed allocation leaves the index unchanged. The key must not be in the index
  // already, as this is not checked.
  if ((used_ + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = (std::uint64_t{hash} << 32) | (std::uint64_t{record} + 1);
  ++used_;
}

// Moves later entries of the same run back into the gap, so every lookup still finds its key
// before the first empty slot.
void BatchWrites::KeyIndex::Erase(std::size_t slot) noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t gap = slot;
  for (std::size_t next = (gap + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
    const std::size_t home = static_cast<std::uint32_t>(slots_[next] >> 32) & mask;
    // The entry may fill the gap when its home does not lie in the cyclic range (gap, next].
    const bool home_after_gap = gap <= next ? (home > gap && home <= next) : (home > gap || home <= next);
    // With eight slots and the gap at 2, an entry at 3 whose home is 3 stays, while one at 4 whose
    // home is 2 moves back and the gap becomes 4.
    if (!home_after_gap) {
      slots_[gap] = slots_[next];
      gap = next;
    }
  }
  slots_[gap] = 0;
  --used_;
}

void BatchWrites::KeyIndex::Clear() noexcept {
  std::vector<std::uint64_t>().swap(slots_);
  used_ = 0;
}

void BatchWrites::KeyIndex::Grow() {
  // The new table is built before the swap, so a throw loses nothing. Sizes start at 256 and
  // double, staying powers of two as the masks require.
  std::vector<std::uint64_t> old(std::max<std::size_t>(256, slots_.size() * 2), 0);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const auto entry : old) {
    if (entry == 0) continue;
    // The hash stored in the entry gives the new home without reading the key.
    std::size_t slot = static_cast<std::uint32_t>(entry >> 32) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

// ---------------------------------------------------------------- batches

std::uint64_t BatchWrites::ThisThread() { return NumberOfThisThread(); }

void BatchWrites::ForgetEndedThreads() noexcept {
  std::erase_if(threads_, [](const auto& entry) { return entry.second.thread.expired(); });
}

BatchWrites::ThreadWrites* BatchWrites::Mine() {
  const auto it = threads_.find(ThisThread());
  return it == threads_.end() || it->second.levels.empty() ? nullptr : &it->second;
}

void BatchWrites::Begin() {
  const auto [it, added] = threads_.try_emplace(NumberOfThisThread());
  auto& mine = it->second;
  try {
    mine.levels.push_back({mine.records.size(), mine.memory.Position(), mine.last_reset, false});
  } catch (...) {
    // A new entry without a level must not stay behind when the push fails.
    if (mine.levels.empty()) threads_.erase(it);
    throw;
  }
  if (added) {
    // The token must be set before the sweep, which would otherwise take the new entry for that of
    // an ended thread and erase it.
    mine.thread = LifeOfThisThread();
    ForgetEndedThreads();
  }
}

void BatchWrites::Append(ThreadWrites& mine, Kind kind, ByteSpan key, ByteSpan value) {
  const auto index = static_cast<std::uint32_t>(mine.records.size());
  const auto hash = KeyIndex::Hash(key);
  // A Reset has no key and never enters the index.
  const auto slot = kind == Kind::Reset ? KeyIndex::kMissing : mine.latest.Find(key, hash, mine.records);
  const auto earlier = slot == KeyIndex::kMissing ? kNone : mine.latest.RecordAt(slot);
  // If this level began at record 3 and the last Reset is record 5, an earlier record 6 is
  // overwritten in place. Record 2 must survive for a rollback of this level, and record 4 lies
  // before the Reset, so both get a successor instead.
  if (earlier != kNone && earlier >= mine.levels.back().first_record && (mine.last_reset == kNone || earlier > mine.last_reset)) {
    // Written before in this same batch and after its last Reset: a rollback takes both back
    // together, so the earlier value is not needed again.
    auto& record = mine.records[earlier];
    // A 4-byte key with a 10-byte value has room for 14 bytes: a new value of 8 bytes is written
    // in place, one of 11 moves the record. The old bytes stay unused in the arena.
    if (record.key_size + value.size() > record.room) {
      auto* data = mine.memory.Allocate(record.key_size + value.size());
      std::copy(record.data, record.data + record.key_size, data);
      record.data = data;
      record.room = record.key_size + value.size();
    }
    std::copy(value.begin(), value.end(), record.data + record.key_size);
    record.value_size = value.size();
    record.kind = kind;
    return;
  }
  if (mine.records.size() >= kMaxRecords)
    throw StorageError("a key-value batch cannot hold more than " + std::to_string(kMaxRecords) + " writes");
  const auto before = mine.memory.Position();
  Record record{kind, false, earlier, key.size(), value.size(), key.size() + value.size(), nullptr};
  record.data = mine.memory.Allocate(record.room);
  std::copy(key.begin(), key.end(), record.data);
  std::copy(value.begin(), value.end(), record.data + key.size());
  try {
    mine.records.push_back(record);
  } catch (...) {
    mine.memory.TruncateTo(before);
    throw;
  }
  // Earlier records and index entries stay; lookups ignore those numbered below last_reset.
  // Rolling back therefore only has to restore that number.
  if (kind == Kind::Reset) {
    mine.last_reset = index;
    return;
  }
  if (earlier != kNone) {
    mine.records[earlier].superseded = true;
    mine.latest.SetRecord(slot, index);
    return;
  }
  // Insert may fail while growing, so the record and its bytes are taken back and the batch is as
  // it was before the call.
  try {
    mine.latest.Insert(hash, index);
  } catch (...) {
    mine.records.pop_back();
    mine.memory.TruncateTo(before);
    throw;
  }
}

bool BatchWrites::Put(ByteSpan key, ByteSpan value) {
  auto* mine = Mine();
  if (mine) Append(*mine, Kind::Put, key, value);
  return mine != nullptr;
}

bool BatchWrites::Remove(ByteSpan key) {
  auto* mine = Mine();
  // The removal is recorded even for a key this batch never wrote, so that Find reports it as
  // removed.
  if (mine) Append(*mine, Kind::Remove, key, {});
  return mine != nullptr;
}

bool BatchWrites::Reset() {
  auto* mine = Mine();
  if (mine) Append(*mine, Kind::Reset, {}, {});
  return mine != nullptr;
}

void BatchWrites::Refuse() {
  // Only the innermost level is marked; its Commit will roll it back and throw, and the enclosing
  // level can still commit.
  if (auto* mine = Mine()) mine->levels.back().refused = true;
}

void BatchWrites::LoseAll(const char* why) noexcept {
  for (auto& [thread, writes] : threads_) {
    writes.latest.Clear();
    std::vector<Record>().swap(writes.records);
    writes.memory.Clear();
    writes.last_reset = kNone;
    // Levels stay open so that each Begin still has its Commit or RollBack, but their marks must
    // go to zero along with the records.
    for (auto& level : writes.levels) level = {0, {}, kNone, level.refused};
    // The first reason wins. Only the pointer is kept, so the text must outlive these batches.
    // Each Commit on the thread fails until its outermost level is gone.
    if (!writes.lost) writes.lost = why;
  }
}

BatchWrites::Lookup BatchWrites::Find(ByteSpan key) const {
  const auto it = threads_.find(ThisThread());
  if (it == threads_.end()) return {};
  const auto& mine = it->second;
  const auto slot = mine.latest.Find(key, KeyIndex::Hash(key), mine.records);
  if (slot != KeyIndex::kMissing) {
    const auto index = mine.latest.RecordAt(slot);
    // A record older than the last Reset was wiped by it, so the key falls through to the answer
    // below.
    if (mine.last_reset == kNone || index > mine.last_reset) {
      const auto& record = mine.records[index];
      if (record.kind == Kind::Put) return {Seen::Written, record.Value()};
      return {Seen::Removed, {}};
    }
  }
  return {mine.last_reset == kNone ? Seen::NotWritten : Seen::Removed, {}};
}

std::size_t BatchWrites::OpenLevels() const {
  const auto it = threads_.find(ThisThread());
  return it == threads_.end() ? 0 : it->second.levels.size();
}

void BatchWrites::RollBackLevel(ThreadWrites& mine) noexcept {
  const Level level = mine.levels.back();
  // Newest first, so each key steps back through its earlier records: if record 5 replaced record
  // 2, the index points at 2 again. The lookup must come before the pop, since it compares the key
  // in the record.
  while (mine.records.size() > level.first_record) {
    const auto& record = mine.records.back();
    if (record.kind != Kind::Reset) {
      const auto slot = mine.latest.Find(record.Key(), KeyIndex::Hash(record.Key()), mine.records);
      if (record.previous == kNone) {
        mine.latest.Erase(slot);
      } else {
        mine.latest.SetRecord(slot, record.previous);
        mine.records[record.previous].superseded = false;
      }
    }
    mine.records.pop_back();
  }
  // Only now can the bytes go, as the lookups above read keys from them.
  mine.memory.TruncateTo(level.memory);
  mine.last_reset = level.reset_before;
  mine.levels.pop_back();
}

std::optional<BatchWrites::Committed> BatchWrites::Commit(const std::string& storeName) {
  const auto it = threads_.find(ThisThread());
  if (it == threads_.end() || it->second.levels.empty())
    throw InvalidOperationError("no key-value batch is open on this thread to commit");
  auto& mine = it->second;
  const Level level = mine.levels.back();
  if (mine.lost || level.refused) {
    // Copied before RollBack, which may erase the entry that mine refers to.
    const std::string why = mine.lost ? mine.lost : "a write in it was refused";
    RollBack();
    throw StorageError(storeName + ": the batch was rolled back and none of its writes were kept: " + why);
  }
  if (mine.levels.size() > 1) {
    // The records now fall to the enclosing level, whose first_record is no higher, so its
    // rollback undoes them too.
    mine.levels.pop_back();
    return std::nullopt;
  }
  Committed committed;
  committed.records_ = std::move(mine.records);
  // The records point into the arena's chunks, so the two must move together.
  committed.memory_ = std::move(mine.memory);
  committed.resets_ = mine.last_reset != kNone;
  // With a last Reset at record 4 the start is 4, as the writes before it no longer count.
  committed.start_ = committed.resets_ ? mine.last_reset : 0;
  threads_.erase(it);
  return committed;
}

void BatchWrites::RollBack() noexcept {
  const auto it = threads_.find(ThisThread());
  if (it == threads_.end() || it->second.levels.empty()) return;
  RollBackLevel(it->second);
  // Erasing the entry also drops its lost mark, so the thread's next batch starts afresh.
  if (it->second.levels.empty()) threads_.erase(it);
}

}  // namespace engine
