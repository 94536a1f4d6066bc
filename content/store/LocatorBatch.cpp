/*
 * Forwards commit and rollback to a host-store batch opened at construction; for any other locator
 * the optional stays empty, so Commit and RollBack do nothing.
 */
#include "content/store/LocatorBatch.h"

#include "content/store/HostKeyValueLocator.h"

namespace vemlo {

LocatorBatch::LocatorBatch(IKeyValueLocator& locator) : m_Locator(locator) {
  if (auto* host = dynamic_cast<HostKeyValueLocator*>(&locator)) m_Batch.emplace(host->Store());
}

void LocatorBatch::Commit() {
  if (m_Batch) m_Batch->Commit();
}

void LocatorBatch::CommitWith(const engine::LateWrites& late) {
  if (m_Batch) {
    m_Batch->CommitWith(late);
    return;
  }
  // Stands in for the batch: each late write goes straight to the locator and hands back its
  // result, with nothing held for later.
  class AtOnce final : public engine::KeyValueWrites {
   public:
    explicit AtOnce(IKeyValueLocator& locator) : m_Locator(locator) {}
    bool Put(engine::ByteSpan key, engine::ByteSpan value) override { return m_Locator.Put(key, value); }
    bool Remove(engine::ByteSpan key) override { return m_Locator.Remove(key); }

   private:
    IKeyValueLocator& m_Locator;
  } atOnce(m_Locator);
  late(atOnce);
}

void LocatorBatch::RollBack() {
  if (m_Batch) m_Batch->RollBack();
}

}  // namespace vemlo
