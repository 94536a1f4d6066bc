#pragma once
// The host's byte-keyed store. Its contract: a key without an entry reads as an empty byte array;
// Put adds or replaces; Remove takes an entry away; calls may come from the main thread and from
// pool threads at once.
//
// Batches. A batch is a group of writes (Put, Remove, Reset) that one thread makes between
// BeginBatch and the batch's end, kept together or not at all:
//   - Nothing of a batch reaches the store until the thread commits its outermost batch; then
//     every write of it is applied at once, in one step that either lands whole or leaves the
//     store as it was. CommitBatch raises StorageError when the writes were not kept, and then
//     none of them were.
//   - A batch that ends without a commit (RollBackBatch) leaves no trace. So does one in which a
//     write was refused: its commit rolls it back and raises.
//   - Until it commits, a batch is the thread's own: that thread reads its batch's writes (and,
//     for keys the batch has not written, the store as committed now), every other thread and
//     every other process reads the store as committed, and one thread's rollback never takes
//     back another thread's writes. Open batches of different threads do not wait for each
//     other; each applies at its commit (other calls wait while it applies), so when two write
//     one key, the later commit wins.
//   - Batches nest on a thread: an inner batch that commits joins the batch around it; one that
//     rolls back takes back its own writes and no others, and the batch around it goes on.
//   - The writes of an open batch are held in memory until it ends (the bytes of each key and
//     value, plus up to about 90 bytes per write); a key written twice keeps only its last value
//     for the commit.
//   - A thread ends the batches it began: batches are kept per thread, so no other thread can
//     commit or roll one back, and the open batches of a thread that ended are dropped, their
//     writes never kept (the next batch any thread begins lets them go; no later thread inherits
//     them). Writes outside any batch are kept, or refused, at once.

#include <functional>
#include <string>

#include "engine/io/Bytes.h"
#include "engine/io/IoErrors.h"

namespace engine {

// The store could not be opened, read or written, or the writes of a batch were not kept.
class StorageError : public IoError {
 public:
  explicit StorageError(const std::string& what) : IoError(what) {}
};

// Where the writes go that a batch makes at its commit (KeyValueStore::CommitBatchWith).
class KeyValueWrites {
 public:
  // False when the store refused the write; the commit then keeps nothing of the batch.
  virtual bool Put(ByteSpan key, ByteSpan value) = 0;
  virtual bool Remove(ByteSpan key) = 0;

 protected:
  ~KeyValueWrites() = default;
};
using LateWrites = std::function<void(KeyValueWrites&)>;

class KeyValueStore {
 public:
  KeyValueStore() = default;
  virtual ~KeyValueStore() = default;
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  [[nodiscard]] virtual bool IsValid() const = 0;
  [[nodiscard]] virtual bool HasKey(ByteSpan key) const = 0;
  // The value under the key; empty when there is none.
  [[nodiscard]] virtual Bytes Get(ByteSpan key) const = 0;
  // Adds or replaces; false when the store could not keep it.
  virtual bool Put(ByteSpan key, ByteSpan value) = 0;
  // Takes the entry under the key away; true when none is left (also when there was none),
  // false when the store could not remove it.
  virtual bool Remove(ByteSpan key) = 0;
  // Removes every entry.
  virtual void Reset() = 0;

  // The batch calls of the rule above; KeyValueBatch makes them in pairs. CommitBatch with no
  // batch open on the thread is an InvalidOperationError; RollBackBatch with none does nothing.
  virtual void BeginBatch() = 0;
  virtual void CommitBatch() = 0;
  virtual void RollBackBatch() noexcept = 0;
  // CommitBatch, with the writes that `late` makes joining the batch as if made just before the
  // commit, after every write it holds: a bulk writer whose writes it derives from data it keeps
  // once makes them here instead of copying them into the batch first. `late` runs once, on the
  // committing thread, and calls nothing of the store. A write it makes that is refused ends the
  // commit with StorageError, an error it raises goes on; either way none of the batch is kept.
  // The default records them in the open batch, then commits it.
  virtual void CommitBatchWith(const LateWrites& late);
};

// A batch for the lifetime of the object. Commit applies it (StorageError when its writes were
// not kept); RollBack drops it. A batch that the object's end finds open is rolled back, and the
// log says so: an error when nothing was on its way out, a warning when an error was.
class KeyValueBatch {
 public:
  explicit KeyValueBatch(KeyValueStore& store);
  ~KeyValueBatch();
  KeyValueBatch(const KeyValueBatch&) = delete;
  KeyValueBatch& operator=(const KeyValueBatch&) = delete;

  // Ends the batch; a second Commit or RollBack is an InvalidOperationError.
  void Commit();
  // Commit with late writes (KeyValueStore::CommitBatchWith).
  void CommitWith(const LateWrites& late);
  void RollBack();

 private:
  KeyValueStore* store_;  // null once ended
  int unwinding_at_start_;
};

}  // namespace engine
