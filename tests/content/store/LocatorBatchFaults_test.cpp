// A bulk write of stored-list rows in one batch, with each call to the store failing in turn:
// the writer fails (it never reports kept what is not), and the store on disk reads exactly as
// before the write: the batch was rolled back whole.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/store/HostKeyValueLocator.h"
#include "content/store/LocatorBatch.h"
#include "content/store/LocatorStringPairList.h"
#include "engine/ByteTestSupport.h"
#include "engine/Log.h"
#include "engine/storage/FailingKeyValueStore.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace vemlo {
namespace {

constexpr int kBefore = 2;
constexpr int kRows = 10;

StringPair Row(int i) { return StringPair("key" + std::to_string(i), "value" + std::to_string(i)); }

// The writer: rows appended to the list "rows" in one batch; a store failure is its own.
void AppendRows(const std::shared_ptr<IKeyValueLocator>& store, int from, int count) {
  LocatorBatch batch(*store);
  LocatorStringPairList rows(store, "rows");
  for (int i = from; i < from + count; ++i) rows.Add(Row(i));
  batch.Commit();
}

std::shared_ptr<IKeyValueLocator> Locator(std::shared_ptr<engine::KeyValueStore> store) {
  return std::make_shared<HostKeyValueLocator>(std::move(store));
}

TEST(LocatorBatchFaults, EveryFailingStoreCallFailsTheBatchedWriteAndLeavesTheStoreWhole) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    ASSERT_LT(n, 200) << "the write never got through";
    engine::testing::TemporaryFolder folder;
    const auto path = folder.File("kv.db");
    AppendRows(Locator(std::make_shared<engine::SqliteKeyValueStore>(path)), 0, kBefore);

    auto log = engine::Log::Capture();
    bool reported_kept = false;
    bool failed = false;
    {
      engine::SqliteKeyValueStore real(path);
      auto failing = std::make_shared<engine::testing::FailingKeyValueStore>(real, n);
      try {
        AppendRows(Locator(failing), kBefore, kRows);
        reported_kept = true;
      } catch (const engine::StorageError&) {
      }
      failed = failing->Failed();
    }
    engine::Log::Reset();
    EXPECT_EQ(reported_kept, !failed);

    const auto reopened = Locator(std::make_shared<engine::SqliteKeyValueStore>(path));
    LocatorStringPairList rows(reopened, "rows");  // raises unless the stored count fits its items
    // All of the write or none of it: the rows before, and the new ones only when reported kept.
    ASSERT_EQ(rows.Count(), reported_kept ? kBefore + kRows : kBefore);
    for (int i = 0; i < rows.Count(); ++i) ASSERT_EQ(rows[i], Row(i));
    if (!reported_kept) {
      ASSERT_FALSE(KeyValueLocatorUtil::HasKey(*reopened, "rows_index_" + std::to_string(kBefore)));
    }
    if (!failed) break;
  }
}

}  // namespace
}  // namespace vemlo
