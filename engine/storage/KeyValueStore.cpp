/*
 * Gives every store a default commit with late writes, and ties a batch to an object's lifetime. A
 * KeyValueBatch begins its batch when built and holds the store pointer until the batch ends; a
 * null pointer means nothing is left to end.
 */
#include "engine/storage/KeyValueStore.h"

#include <exception>
#include <utility>

#include "engine/Errors.h"
#include "engine/Log.h"

namespace engine {

namespace {

// Late writes made as the store's own writes, in the batch that is open.
class BatchedWrites final : public KeyValueWrites {
 public:
  explicit BatchedWrites(KeyValueStore& store) : store_(store) {}
  bool Put(ByteSpan key, ByteSpan value) override { return store_.Put(key, value); }
  bool Remove(ByteSpan key) override { return store_.Remove(key); }

 private:
  KeyValueStore& store_;
};

}  // namespace

void KeyValueStore::CommitBatchWith(const LateWrites& late) {
  BatchedWrites writes(*this);
  try {
    late(writes);
  } catch (...) {
    // The batch object has already let go of the store by now, so its destructor would not end
    // this batch.
    RollBackBatch();
    throw;
  }
  CommitBatch();
}

KeyValueBatch::KeyValueBatch(KeyValueStore& store) : store_(&store), unwinding_at_start_(std::uncaught_exceptions()) {
  store.BeginBatch();
}

KeyValueBatch::~KeyValueBatch() {
  if (!store_) return;
  store_->RollBackBatch();
  // Counts are compared because a batch may be built during unwinding: starting at 1, only 2 or
  // more means a new error.
  if (std::uncaught_exceptions() > unwinding_at_start_) {
    Log::Warning("a key-value batch was ended by an error before its Commit; its writes were rolled back");
  } else {
    Log::Error("a key-value batch ended without Commit; its writes were rolled back");
  }
}

void KeyValueBatch::Commit() {
  if (!store_) throw InvalidOperationError("the key-value batch has already ended");
  // Cleared before the call, so if the commit raises, the destructor cannot roll back again and
  // take the enclosing batch with it.
  std::exchange(store_, nullptr)->CommitBatch();
}

void KeyValueBatch::CommitWith(const LateWrites& late) {
  if (!store_) throw InvalidOperationError("the key-value batch has already ended");
  std::exchange(store_, nullptr)->CommitBatchWith(late);
}

void KeyValueBatch::RollBack() {
  if (!store_) throw InvalidOperationError("the key-value batch has already ended");
  std::exchange(store_, nullptr)->RollBackBatch();
}

}  // namespace engine
