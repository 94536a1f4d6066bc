#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/Log.h"
#include "engine/storage/FailingSqliteFiles.h"
#include "engine/storage/MemoryKeyValueStore.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace engine {
namespace {

using testing::TemporaryFolder;

// Every store kind must meet the same contract.
struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<KeyValueStore>(const TemporaryFolder&)> make;
};

const StoreKind kKinds[] = {
    {"Memory", [](const TemporaryFolder&) { return std::make_unique<MemoryKeyValueStore>(); }},
    {"Sqlite", [](const TemporaryFolder& f) { return std::make_unique<SqliteKeyValueStore>(f.File("kv.db")); }},
};

class KeyValueStoreContract : public ::testing::TestWithParam<StoreKind> {
 protected:
  TemporaryFolder folder;
  std::unique_ptr<KeyValueStore> store = GetParam().make(folder);
};

TEST_P(KeyValueStoreContract, MissingKeysReadEmptyAndPutAddsOrReplaces) {
  EXPECT_TRUE(store->IsValid());
  EXPECT_FALSE(store->HasKey(AsBytes("a")));
  EXPECT_TRUE(store->Get(AsBytes("a")).empty());
  EXPECT_TRUE(store->Put(AsBytes("a"), Bytes{1, 2, 3}));
  EXPECT_TRUE(store->HasKey(AsBytes("a")));
  EXPECT_EQ(store->Get(AsBytes("a")), (Bytes{1, 2, 3}));
  EXPECT_TRUE(store->Put(AsBytes("a"), Bytes{9}));
  EXPECT_EQ(store->Get(AsBytes("a")), Bytes{9});
  EXPECT_FALSE(store->HasKey(AsBytes("ab")));  // no prefix matching
  store->Reset();
  EXPECT_FALSE(store->HasKey(AsBytes("a")));
}

TEST_P(KeyValueStoreContract, EmptyKeysAndValuesAndBinaryBytesAreEntriesLikeAnyOther) {
  const Bytes binary_key{0, 0xFF, 0, 'k'};
  const Bytes other_key{0, 0xFF, 0};
  EXPECT_TRUE(store->Put({}, Bytes{5}));
  EXPECT_TRUE(store->Put(AsBytes("empty"), {}));
  EXPECT_TRUE(store->Put(binary_key, Bytes{0, 0, 0}));
  EXPECT_EQ(store->Get({}), Bytes{5});
  EXPECT_TRUE(store->HasKey(AsBytes("empty")));  // present, though its value is empty
  EXPECT_TRUE(store->Get(AsBytes("empty")).empty());
  EXPECT_EQ(store->Get(binary_key), (Bytes{0, 0, 0}));
  EXPECT_FALSE(store->HasKey(other_key));  // keys are compared by every byte, NULs included
}

TEST_P(KeyValueStoreContract, WritesInsideABatchAreReadBackAndKept) {
  {
    KeyValueBatch outer(*store);
    {
      KeyValueBatch inner(*store);
      for (int i = 0; i < 100; ++i) store->Put(AsBytes("k" + std::to_string(i)), AsBytes(std::to_string(i)));
    }
    EXPECT_EQ(ToText(store->Get(AsBytes("k42"))), "42");
  }
  EXPECT_EQ(ToText(store->Get(AsBytes("k99"))), "99");
}

INSTANTIATE_TEST_SUITE_P(Stores, KeyValueStoreContract, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteKeyValueStoreTest, AReopenedStoreKeepsItsEntriesAndUnfinishedBatches) {
  TemporaryFolder folder;
  const auto path = folder.File("nested/folder/kv.db");
  {
    SqliteKeyValueStore store(path);
    store.Put(AsBytes("kept"), Bytes{7});
    store.Put(AsBytes("empty"), {});
    store.BeginBatch();
    store.Put(AsBytes("in batch"), Bytes{8});
    // closed with the batch still open: its writes must not be lost
  }
  SqliteKeyValueStore store(path);
  EXPECT_EQ(store.Get(AsBytes("kept")), Bytes{7});
  EXPECT_TRUE(store.HasKey(AsBytes("empty")));
  EXPECT_EQ(store.Get(AsBytes("in batch")), Bytes{8});
}

TEST(SqliteKeyValueStoreTest, StoresEmptyBlobsNotNullsInWalMode) {
  TemporaryFolder folder;
  const auto path = folder.File("kv.db");
  {
    SqliteKeyValueStore store(path);
    store.Put({}, {});
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto query = [db](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    std::string text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return text;
  };
  EXPECT_EQ(query("SELECT typeof(k) || ',' || typeof(v) || ',' || length(v) FROM entries"), "blob,blob,0");
  EXPECT_EQ(query("PRAGMA journal_mode"), "wal");
  sqlite3_close(db);
}

TEST(SqliteKeyValueStoreTest, AClosedStoreIsNotValidAndRefusesUse) {
  TemporaryFolder folder;
  auto log = Log::Capture();
  SqliteKeyValueStore store(folder.File("kv.db"));
  store.Close();
  EXPECT_FALSE(store.IsValid());
  EXPECT_FALSE(store.Put(AsBytes("a"), Bytes{1}));
  EXPECT_THROW((void)store.Get(AsBytes("a")), StorageError);
  Log::Reset();
}

TEST(SqliteKeyValueStoreTest, AnUnopenableFileRaises) {
  TemporaryFolder folder;
  EXPECT_THROW(SqliteKeyValueStore(folder.Path().string()), StorageError);  // a folder, not a file
}

// Several writers and readers at once: every write is read back whole, never torn or lost, while
// batches begin and end on other threads.
TEST(KeyValueStoreThreads, ConcurrentPutsGetsAndBatchesKeepEveryEntry) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TemporaryFolder folder;
    auto store = kind.make(folder);
    constexpr int kThreads = 6;
    constexpr int kPerThread = 150;
    std::atomic<int> torn{0};
    std::vector<std::future<void>> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.push_back(std::async(std::launch::async, [&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          const auto key = "t" + std::to_string(t) + "/" + std::to_string(i);
          const Bytes value(32, static_cast<std::uint8_t>(i));
          if (t % 2 == 0 && i % 50 == 0) store->BeginBatch();
          store->Put(AsBytes(key), value);
          if (t % 2 == 0 && i % 50 == 49) store->EndBatch();
          if (store->Get(AsBytes(key)) != value) ++torn;
          // Read a neighbour's key too: either absent or whole.
          const auto other = store->Get(AsBytes("t" + std::to_string((t + 1) % kThreads) + "/" + std::to_string(i)));
          if (!other.empty() && other != Bytes(32, static_cast<std::uint8_t>(i))) ++torn;
        }
      }));
    }
    for (auto& worker : workers) ASSERT_EQ(worker.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(torn.load(), 0);
    for (int t = 0; t < kThreads; ++t)
      for (int i = 0; i < kPerThread; ++i)
        ASSERT_EQ(store->Get(AsBytes("t" + std::to_string(t) + "/" + std::to_string(i))),
                  Bytes(32, static_cast<std::uint8_t>(i)));
  }
}

// Whether another connection, reading only, sees the key (that is: it was committed).
bool CommittedIn(const std::string& path, std::string_view key) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT 1 FROM entries WHERE k = ?1", -1, &statement, nullptr), SQLITE_OK);
  sqlite3_bind_blob(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const bool found = sqlite3_step(statement) == SQLITE_ROW;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return found;
}

// A thread that holds a batch open until told to end it; what its end raised, if anything.
class BatchOnAnotherThread {
 public:
  explicit BatchOnAnotherThread(KeyValueStore& store)
      : thread_([this, &store] {
          try {
            KeyValueBatch batch(store);
            store.Put(AsBytes("theirs"), Bytes{1});
            opened_.set_value();
            end_.get_future().wait();
            batch.Commit();
          } catch (const StorageError& e) {
            error_ = e.what();
          }
        }) {
    EXPECT_EQ(opened_.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  ~BatchOnAnotherThread() {
    if (thread_.joinable()) End();
  }
  // Ends the batch; what its Commit raised, or "".
  std::string End() {
    end_.set_value();
    thread_.join();
    return error_;
  }

 private:
  std::promise<void> opened_;
  std::promise<void> end_;
  std::string error_;
  std::thread thread_;
};

TEST(KeyValueStoreThreads, AWriteOutsideABatchIsKeptAtOnceWhileAnotherThreadsBatchIsOpen) {
  TemporaryFolder folder;
  SqliteKeyValueStore store(folder.File("kv.db"));
  BatchOnAnotherThread other(store);
  EXPECT_TRUE(store.Put(AsBytes("mine"), Bytes{2}));
  EXPECT_TRUE(CommittedIn(store.Path(), "mine"));  // not left waiting in the other thread's transaction
  EXPECT_EQ(other.End(), "");
  EXPECT_TRUE(CommittedIn(store.Path(), "theirs"));
}

TEST(KeyValueStoreThreads, AFailedCommitIsReportedToEveryBatchItConcerned) {
  testing::FailingSqliteFiles files;
  TemporaryFolder folder;
  SqliteKeyValueStore store(folder.File("kv.db"), testing::FailingSqliteFiles::kName);
  BatchOnAnotherThread other(store);
  {
    KeyValueBatch mine(store);
    store.Put(AsBytes("mine"), Bytes{2});
    files.FailAt(1, /*persistent=*/true);  // the disk is full from now on
    EXPECT_THROW(mine.Commit(), StorageError);
    files.FailAt(0, false);
  }
  // The other thread's write was in the transaction that was rolled back.
  EXPECT_NE(other.End(), "");
  EXPECT_FALSE(CommittedIn(store.Path(), "theirs"));
  // The store goes on working.
  EXPECT_TRUE(store.Put(AsBytes("later"), Bytes{3}));
  EXPECT_TRUE(CommittedIn(store.Path(), "later"));
}

}  // namespace
}  // namespace engine
