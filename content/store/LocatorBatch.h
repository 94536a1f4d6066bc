#pragma once
// Groups a bulk writer's writes to a store in one batch, when the store is the host's (other
// stores keep each write at once and have no batches). Commit raises the host store's
// StorageError when the writes were not all kept (a write refused, a commit that failed and was
// rolled back); a writer lets that error through as its own failure, so nothing it reports kept
// is lost. A batch left without Commit (an error on the way) ends when the object goes, which
// can only log such a failure. Begin, write and commit on one thread.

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

 private:
  std::optional<engine::KeyValueBatch> m_Batch;
};

}  // namespace vemlo
