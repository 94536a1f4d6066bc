#pragma once
// The host's byte-keyed store. Its contract: a key without an entry reads as an empty byte array;
// Put adds or replaces; calls may come from the main thread and from pool threads at once.

#include "engine/io/Bytes.h"

namespace engine {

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

  // A batch groups the writes of a bulk writer so the store can keep them at once. Batches nest
  // and may overlap between threads; writes are kept, at the latest, when the last one ends.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
};

// Begins a batch for the lifetime of the object.
class KeyValueBatch {
 public:
  explicit KeyValueBatch(KeyValueStore& store) : store_(store) { store_.BeginBatch(); }
  ~KeyValueBatch() { store_.EndBatch(); }
  KeyValueBatch(const KeyValueBatch&) = delete;
  KeyValueBatch& operator=(const KeyValueBatch&) = delete;

 private:
  KeyValueStore& store_;
};

}  // namespace engine
