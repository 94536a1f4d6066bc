// A batch that a thread leaves open when it ends belongs to no later thread, even one given the
// ended thread's id: that thread's writes outside a batch are kept at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "engine/ByteTestSupport.h"
#include "engine/storage/MemoryKeyValueStore.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace engine {
namespace {

TEST(BatchWritesThreads, ABatchLeftOpenByAnEndedThreadIsNotALaterThreadsWithItsId) {
  testing::TemporaryFolder folder;
  MemoryKeyValueStore memory;
  SqliteKeyValueStore sqlite(folder.File("store.db"));
  for (KeyValueStore* store : {static_cast<KeyValueStore*>(&memory), static_cast<KeyValueStore*>(&sqlite)}) {
    SCOPED_TRACE(store == &memory ? "in memory" : "SQLite");
    // Threads made one after another are often given the id of the one before: a few tries find
    // one that is, and every try must keep its write whether it is or not.
    bool id_reused = false;
    for (int attempt = 0; attempt < 20 && !id_reused; ++attempt) {
      const std::string left = "left-open-" + std::to_string(attempt);
      const std::string plain = "plain-" + std::to_string(attempt);
      std::thread::id ended;
      std::thread([&] {
        ended = std::this_thread::get_id();
        store->BeginBatch();
        EXPECT_TRUE(store->Put(ToBytes(left), ToBytes("never committed")));
      }).join();  // ends with its batch open
      bool kept = false;
      std::thread([&] {
        id_reused = std::this_thread::get_id() == ended;
        kept = store->Put(ToBytes(plain), ToBytes("stored"));
        EXPECT_EQ(ToText(store->Get(ToBytes(plain))), "stored") << "this thread reads it back";
      }).join();
      EXPECT_TRUE(kept);
      EXPECT_EQ(ToText(store->Get(ToBytes(plain))), "stored") << "a Put that returned true is stored";
      EXPECT_FALSE(store->HasKey(ToBytes(left))) << "the ended thread's batch never lands";
    }
    if (!id_reused) std::printf("note: no thread id was given twice in 20 tries; the writes were checked all the same\n");
    // Batches of live threads go on as before, after the ended ones were let go.
    store->BeginBatch();
    EXPECT_TRUE(store->Put(ToBytes("main"), ToBytes("batched")));
    bool seen_elsewhere = true;
    std::thread([&] { seen_elsewhere = store->HasKey(ToBytes("main")); }).join();
    EXPECT_FALSE(seen_elsewhere) << "an open batch is its own thread's";
    store->CommitBatch();
    EXPECT_EQ(ToText(store->Get(ToBytes("main"))), "batched");
  }
}

}  // namespace
}  // namespace engine
