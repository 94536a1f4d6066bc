#pragma once
// The writes of the batches that threads have open, each thread's kept apart from every other
// thread's until its outermost batch commits; what the stores share of the batch rule.
//
// A thread's writes are records in the order they were made. Batches nest: an inner batch is the
// records made since it began, so committing it only forgets where it began (its writes join the
// batch around it), and rolling it back takes back its records and no others. Only the outermost
// commit hands the records over, for the store to apply at once and whole.
//
// A thread's batches are known by a number that thread alone is given, never by its thread id:
// the id of a thread that has ended goes to later threads, which must not find its batches open.
// Batches that a thread left open when it ended are dropped, as if rolled back, by the next Begin.
//
// It takes no lock: the store that owns it calls it under its own lock, always for the calling
// thread's batches.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/Bytes.h"

namespace engine {

class BatchWrites {
 public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  // How many writes one thread's open batches may hold (records are numbered in 32 bits).
  static constexpr std::size_t kMaxRecords = kNone - 1;

  enum class Kind : std::uint8_t { Put, Remove, Reset };

  // Where the bytes of a thread's records live: chunks allocated as the batch grows, taken back
  // in the order they came, so a rollback frees what its records used and each write costs no
  // allocation of its own.
  class Arena {
   public:
    struct Mark {
      std::size_t chunks = 0;
      std::size_t small = kNoChunk;
      std::size_t used = 0;
    };
    // `size` bytes, not initialised; valid until the arena is truncated below them.
    [[nodiscard]] std::uint8_t* Allocate(std::size_t size);
    [[nodiscard]] Mark Position() const noexcept { return {chunks_.size(), small_, used_}; }
    void TruncateTo(const Mark& mark) noexcept;
    void Clear() noexcept;

   private:
    static constexpr std::size_t kNoChunk = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kChunkSize = 64 * 1024;
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::size_t small_ = kNoChunk;  // the chunk small allocations come from
    std::size_t used_ = 0;          // bytes of it given out
  };


  // One write of a batch: its key and then its value, in the batch's own memory. A record that a
  // later one of the same key replaced is superseded and is not applied.
  struct Record {
    Kind kind = Kind::Put;
    bool superseded = false;
    std::uint32_t previous = kNone;  // the record of the same key that this one replaced
    std::size_t key_size = 0;
    std::size_t value_size = 0;
    std::size_t room = 0;  // the bytes at `data`, which a later value of the key may reuse
    std::uint8_t* data = nullptr;

    [[nodiscard]] ByteSpan Key() const noexcept { return {data, key_size}; }
    [[nodiscard]] ByteSpan Value() const noexcept { return {data + key_size, value_size}; }
  };

  // What the calling thread's open batches say about a key.
  enum class Seen { NotWritten, Written, Removed };
  struct Lookup {
    Seen seen = Seen::NotWritten;
    ByteSpan value;  // when Written; valid until the thread's next write
  };

  // The writes of a committed outermost batch, to apply in order.
  class Committed {
   public:
    // Whether the store is emptied first (a Reset in the batch).
    [[nodiscard]] bool ResetsFirst() const noexcept { return resets_; }
    [[nodiscard]] bool Empty() const noexcept { return !resets_ && records_.empty(); }
    // Calls `apply(record)` for each Put and Remove to apply, in the order their keys were first
    // written (the order of different keys' writes makes no difference to what is stored).
    template <class F>
    void ForEach(F&& apply) const {
      for (std::size_t i = start_; i < records_.size(); ++i) {
        const auto& record = records_[i];
        if (record.kind != Kind::Reset && !record.superseded) apply(record);
      }
    }

   private:
    friend class BatchWrites;
    Arena memory_;
    std::vector<Record> records_;
    std::size_t start_ = 0;  // the last Reset: the records before it are not applied
    bool resets_ = false;
  };

  // Opens a batch on the calling thread (inside the one it has open, if any).
  void Begin();
  // Record a write in the calling thread's innermost batch; false, recording nothing, when the
  // thread has none open (the store writes at once).
  bool Put(ByteSpan key, ByteSpan value);
  bool Remove(ByteSpan key);
  bool Reset();
  // Marks the calling thread's innermost batch, if any, as one in which a write was refused.
  void Refuse();
  // Every thread's open batches lose their writes (the store closed); their commits raise with
  // `why`, a text that lasts as long as the program.
  void LoseAll(const char* why) noexcept;
  [[nodiscard]] Lookup Find(ByteSpan key) const;
  // How many batches the calling thread has open, one inside the other.
  [[nodiscard]] std::size_t OpenLevels() const;

  // Ends the calling thread's innermost batch with a commit. An inner batch joins the one around
  // it, and none is returned; an outermost one returns its writes and forgets them. A batch in
  // which a write was refused, or whose writes were lost, is rolled back instead and
  // StorageError says why, naming `storeName`. No batch open: InvalidOperationError.
  std::optional<Committed> Commit(const std::string& storeName);
  // Ends the calling thread's innermost batch, taking back its writes; nothing when none is open.
  void RollBack() noexcept;

 private:
  // The latest record of each key: open addressing with linear probing, each slot the key's hash
  // (high half) and its record number + 1 (low half; 0 for an empty slot). No allocation per key.
  class KeyIndex {
   public:
    static constexpr std::size_t kMissing = std::numeric_limits<std::size_t>::max();
    [[nodiscard]] static std::uint32_t Hash(ByteSpan key) noexcept;
    // The slot that holds `key`, or kMissing.
    [[nodiscard]] std::size_t Find(ByteSpan key, std::uint32_t hash, const std::vector<Record>& records) const noexcept;
    [[nodiscard]] std::uint32_t RecordAt(std::size_t slot) const noexcept;
    void SetRecord(std::size_t slot, std::uint32_t record) noexcept;
    // Adds a key that is not in the index.
    void Insert(std::uint32_t hash, std::uint32_t record);
    void Erase(std::size_t slot) noexcept;
    void Clear() noexcept;

   private:
    void Grow();
    std::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;
  };

  struct Level {
    std::size_t first_record = 0;
    Arena::Mark memory;
    std::uint32_t reset_before = kNone;  // the thread's last Reset when the level began
    bool refused = false;
  };
  struct ThreadWrites {
    std::weak_ptr<const void> thread;  // expires when the thread ends
    Arena memory;
    std::vector<Record> records;
    KeyIndex latest;
    std::vector<Level> levels;
    std::uint32_t last_reset = kNone;
    const char* lost = nullptr;  // why the writes were lost, or none
  };

  // The calling thread's writes, when it has a batch open.
  [[nodiscard]] ThreadWrites* Mine();
  static void Append(ThreadWrites& mine, Kind kind, ByteSpan key, ByteSpan value);
  static void RollBackLevel(ThreadWrites& mine) noexcept;

  // The calling thread's number.
  [[nodiscard]] static std::uint64_t ThisThread();
  // Drops the writes of threads that have ended.
  void ForgetEndedThreads() noexcept;

  std::map<std::uint64_t, ThreadWrites> threads_;
};

}  // namespace engine
