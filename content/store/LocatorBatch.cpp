#include "content/store/LocatorBatch.h"

#include "content/store/HostKeyValueLocator.h"

namespace vemlo {

LocatorBatch::LocatorBatch(IKeyValueLocator& locator) {
  if (auto* host = dynamic_cast<HostKeyValueLocator*>(&locator)) m_Batch.emplace(host->Store());
}

void LocatorBatch::Commit() {
  if (m_Batch) m_Batch->Commit();
}

void LocatorBatch::RollBack() {
  if (m_Batch) m_Batch->RollBack();
}

}  // namespace vemlo
