#pragma once
// Groups a bulk writer's writes to a store in one batch of the host's store, which keeps them all
// at Commit or none of them (engine/storage/KeyValueStore.h has the whole rule): until then the
// writing thread reads its own writes and every other thread reads the store as it was. Commit
// raises the host store's StorageError when the writes were not kept (a write refused, a commit
// that failed), and then none were; a writer lets that error through as its own failure, so
// nothing it reports kept is lost. A batch that ends without Commit (an error on the way) is
// rolled back, and the log says so. Begin, write and commit on one thread.
//
// A store that is not the host's (the framework's in-memory DictionaryLocator, test doubles) has
// no batches: each of its writes is kept at once, and there is nothing to roll back.

#include <optional>

#include "content/store/IKeyValueLocator.h"
#include "engine/storage/KeyValueStore.h"

namespace vemlo {

class LocatorBatch {
 public:
  explicit LocatorBatch(IKeyValueLocator& locator);
  LocatorBatch(const LocatorBatch&) = delete;
  LocatorBatch& operator=(const LocatorBatch&) = delete;

  void Commit();
  // Commit, with the writes `late` makes joining the batch at its commit, after the writes it
  // holds (engine::KeyValueStore::CommitBatchWith): a bulk writer makes its writes there from
  // what it keeps once. On a store without batches they are made at once, as its writes are.
  void CommitWith(const engine::LateWrites& late);
  // Drops the batch's writes, without a word in the log.
  void RollBack();

 private:
  IKeyValueLocator& m_Locator;
  std::optional<engine::KeyValueBatch> m_Batch;
};

}  // namespace vemlo
