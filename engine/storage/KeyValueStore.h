#pragma once
// The host's byte-keyed store. Its contract: a key without an entry reads as an empty byte array;
// Put adds or replaces; calls may come from the main thread and from pool threads at once.

#include <string>

#include "engine/io/Bytes.h"
#include "engine/io/IoErrors.h"

namespace engine {

// The store could not be opened, read or written, or the writes of a batch were not all kept.
class StorageError : public IoError {
 public:
  explicit StorageError(const std::string& what) : IoError(what) {}
};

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
  // Removes every entry.
  virtual void Reset() = 0;

  // A batch groups the writes that one thread makes between BeginBatch and EndBatch, so the store
  // can keep them at once. Batches nest on a thread and may overlap between threads; a thread
  // ends the batches it began. The end of a thread's outermost batch keeps what it wrote and
  // raises StorageError when any of it was not kept: a write refused inside the batch, or a
  // commit that failed (and was rolled back) while the batch was open. Writes outside a batch are
  // kept, or refused, at once.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
};

// A batch for the lifetime of the object. Commit ends it and raises StorageError when its writes
// were not all kept; a batch left without Commit (an error on the way) is ended by the
// destructor, which can only log such a failure.
class KeyValueBatch {
 public:
  explicit KeyValueBatch(KeyValueStore& store) : store_(&store) { store.BeginBatch(); }
  ~KeyValueBatch();
  KeyValueBatch(const KeyValueBatch&) = delete;
  KeyValueBatch& operator=(const KeyValueBatch&) = delete;

  void Commit();

 private:
  KeyValueStore* store_;  // null once ended
};

}  // namespace engine
