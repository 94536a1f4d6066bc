/*
 * Checks the KeyValueStore contract on the memory and SQLite stores. Contract tests run once per
 * entry of kKinds through a fixture that builds a fresh store for each test, while the threading
 * tests loop over the same table themselves. Batches belong to the thread that opens them: its
 * writes go through the store as usual, that thread reads them back at once, and other threads see
 * them only after the outermost commit. Plain SQLite tests cover reopening, closing and the file's
 * contents, some through a second, read-only connection that sees only what was committed.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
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
  // Ends the generated test names, so it must be unique and made of characters that gtest accepts
  // there: letters, digits and underscores.
  const char* name;
  // The folder has to outlive the store made from it, since a store may keep its file there.
  std::function<std::unique_ptr<KeyValueStore>(const TemporaryFolder&)> make;
};

const StoreKind kKinds[] = {
    {"Memory", [](const TemporaryFolder&) { return std::make_unique<MemoryKeyValueStore>(); }},
    {"Sqlite", [](const TemporaryFolder& f) { return std::make_unique<SqliteKeyValueStore>(f.File("kv.db")); }},
};

// gtest builds a new fixture for each test and kind, so no entries carry over from one test to the
// next.
class KeyValueStoreContract : public ::testing::TestWithParam<StoreKind> {
 protected:
  TemporaryFolder folder;
  // Built from `folder`, so it must stay declared after it. Members are destroyed in reverse
  // order, which also closes the store before its folder goes.
  std::unique_ptr<KeyValueStore> store = GetParam().make(folder);
};

TEST_P(KeyValueStoreContract, MissingKeysReadEmptyAndPutAddsOrReplaces) {
  EXPECT_TRUE(store->IsValid());
  EXPECT_FALSE(store->HasKey(AsBytes("a")));
  // Get gives empty bytes for a missing key and for an empty value alike; only HasKey tells the
  // two apart.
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
  // The first three bytes of binary_key. A comparison that stopped at the first NUL would take
  // both for the empty key, which is also stored here.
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

TEST_P(KeyValueStoreContract, RemoveTakesAnEntryAwayAndSaysSoForAMissingOne) {
  store->Put(AsBytes("a"), Bytes{1});
  store->Put(AsBytes("b"), Bytes{2});
  EXPECT_TRUE(store->Remove(AsBytes("a")));
  EXPECT_FALSE(store->HasKey(AsBytes("a")));
  EXPECT_TRUE(store->Get(AsBytes("a")).empty());
  EXPECT_EQ(store->Get(AsBytes("b")), Bytes{2});
  EXPECT_TRUE(store->Remove(AsBytes("a")));  // nothing left to remove is not a failure
  EXPECT_TRUE(store->Remove({}));
}

// The value a key reads as, or "-" when it has no entry.
std::string Read(const KeyValueStore& store, std::string_view key) {
  // HasKey is asked first because an empty result of Get does not say whether the entry exists.
  // The tests store no value "-", so the mark is unambiguous.
  return store.HasKey(AsBytes(key)) ? ToText(store.Get(AsBytes(key))) : "-";
}

TEST_P(KeyValueStoreContract, ABatchIsReadBackByItsThreadAndAppliedWholeAtCommit) {
  store->Put(AsBytes("old"), AsBytes("1"));
  store->Put(AsBytes("gone"), AsBytes("2"));
  // The batch object only marks the scope. The writes below still go to the store, which holds
  // them for this thread's open batch.
  KeyValueBatch batch(*store);
  for (int i = 0; i < 100; ++i) store->Put(AsBytes("k" + std::to_string(i)), AsBytes(std::to_string(i)));
  store->Put(AsBytes("old"), AsBytes("3"));
  store->Put(AsBytes("old"), AsBytes("a longer value"));  // the last write of a key is the one kept
  store->Remove(AsBytes("gone"));
  EXPECT_EQ(Read(*store, "k42"), "42");
  EXPECT_EQ(Read(*store, "old"), "a longer value");
  EXPECT_EQ(Read(*store, "gone"), "-");
  batch.Commit();
  EXPECT_EQ(Read(*store, "k99"), "99");
  EXPECT_EQ(Read(*store, "old"), "a longer value");
  EXPECT_EQ(Read(*store, "gone"), "-");
  // A batch object ends once: a second Commit raises. On the store itself the two endings differ
  // when no batch is open, as CommitBatch raises and RollBackBatch does nothing.
  EXPECT_THROW(batch.Commit(), InvalidOperationError);
  EXPECT_THROW(store->CommitBatch(), InvalidOperationError);  // none open
  store->RollBackBatch();                                     // none open: nothing
}

// Every way a batch can end without being kept leaves the store as it was, Reset and Remove
// included, and says so.
TEST_P(KeyValueStoreContract, ABatchThatEndsWithoutCommitLeavesNoTrace) {
  struct Case {
    const char* name;
    std::function<void()> end;  // how the open batch's scope is left
    // Leaving the scope normally without an ending is logged as an error; leaving it while an
    // exception unwinds is only a warning.
    LogLevel logged;
  };
  const Case cases[] = {
      {"left open when the batch object goes", [] {}, LogLevel::Error},
      {"an error on the way", [] { throw std::runtime_error("on the way"); }, LogLevel::Warning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one store, so each starts again from the same two entries.
    store->Reset();
    store->Put(AsBytes("a"), AsBytes("1"));
    store->Put(AsBytes("b"), AsBytes("2"));
    auto log = Log::Capture();
    try {
      KeyValueBatch batch(*store);
      store->Put(AsBytes("a"), AsBytes("changed"));
      store->Remove(AsBytes("b"));
      store->Put(AsBytes("new"), AsBytes("3"));
      // Hides the committed entries as well as the batch's own earlier writes, so "a" reads as
      // missing below although the store still holds "1" for it.
      store->Reset();
      store->Put(AsBytes("after reset"), AsBytes("4"));
      EXPECT_EQ(Read(*store, "a"), "-");
      EXPECT_EQ(Read(*store, "after reset"), "4");
      // Either returns, and the batch goes at the end of the try block, or throws, and it goes
      // during unwinding. Both happen before the log is counted.
      c.end();
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(log->Count(c.logged), 1u);
    Log::Reset();
    EXPECT_EQ(Read(*store, "a"), "1");
    EXPECT_EQ(Read(*store, "b"), "2");
    EXPECT_EQ(Read(*store, "new"), "-");
    EXPECT_EQ(Read(*store, "after reset"), "-");
  }
  // An explicit RollBack is a proper ending and logs nothing. "a" still holds "1" from the last
  // case above.
  KeyValueBatch quiet(*store);
  store->Put(AsBytes("a"), AsBytes("dropped"));
  auto log = Log::Capture();
  quiet.RollBack();
  EXPECT_TRUE(log->Entries().empty());
  Log::Reset();
  EXPECT_EQ(Read(*store, "a"), "1");
}

TEST_P(KeyValueStoreContract, AnInnerBatchJoinsTheOuterOneOrTakesBackOnlyItsOwnWrites) {
  store->Put(AsBytes("kept"), AsBytes("0"));
  KeyValueBatch outer(*store);
  store->Put(AsBytes("outer"), AsBytes("1"));
  store->Put(AsBytes("shared"), AsBytes("outer"));
  {
    // Committing an inner batch hands its writes to the outer one, so "joined" must survive the
    // second inner batch's rollback.
    KeyValueBatch inner(*store);
    store->Put(AsBytes("joined"), AsBytes("2"));
    inner.Commit();
  }
  {
    KeyValueBatch inner(*store);
    store->Put(AsBytes("shared"), AsBytes("inner"));
    // A second write of the same key in the same inner batch: the rollback must go back to the
    // outer batch's "outer", not to the first inner value.
    store->Put(AsBytes("shared"), AsBytes("inner again, longer"));
    store->Put(AsBytes("inner only"), AsBytes("3"));
    store->Remove(AsBytes("outer"));
    store->Remove(AsBytes("kept"));
    // The rollback must also undo a Reset, bringing back the outer batch's writes and the
    // committed "kept".
    store->Reset();
    EXPECT_EQ(Read(*store, "joined"), "-");
    inner.RollBack();
  }
  // What the outer batch holds, before its commit and in the store after it.
  const auto expect_outer_writes = [&] {
    EXPECT_EQ(Read(*store, "shared"), "outer");
    EXPECT_EQ(Read(*store, "outer"), "1");
    EXPECT_EQ(Read(*store, "joined"), "2");
    EXPECT_EQ(Read(*store, "inner only"), "-");
    EXPECT_EQ(Read(*store, "kept"), "0");
  };
  // Run on both sides of the commit: first it reads the batch's view, then the store's entries. A
  // rollback that mended only one of them would fail here.
  expect_outer_writes();
  outer.Commit();
  expect_outer_writes();
}

// The place of the Reset among the writes counts: it drops the committed "a" and "b" and the
// batch's own "before reset", but not the "b" written after it.
TEST_P(KeyValueStoreContract, AResetInABatchEmptiesTheStoreBeforeTheWritesAfterIt) {
  store->Put(AsBytes("a"), AsBytes("1"));
  store->Put(AsBytes("b"), AsBytes("2"));
  KeyValueBatch batch(*store);
  store->Put(AsBytes("before reset"), AsBytes("3"));
  store->Reset();
  store->Put(AsBytes("b"), AsBytes("4"));
  EXPECT_EQ(Read(*store, "a"), "-");
  EXPECT_EQ(Read(*store, "before reset"), "-");
  EXPECT_EQ(Read(*store, "b"), "4");
  batch.Commit();
  EXPECT_EQ(Read(*store, "a"), "-");
  EXPECT_EQ(Read(*store, "before reset"), "-");
  EXPECT_EQ(Read(*store, "b"), "4");
}

// Random writes, batches, inner commits and rollbacks, against a model that keeps a whole copy of
// what each open batch sees; later with many keys, so the batch's key index grows, and
// rolled-back keys leave it in every order.
TEST_P(KeyValueStoreContract, RandomBatchesReadAndCommitAsTheModelSays) {
  using Model = std::map<std::string, std::string>;
  // The seed is fixed and the standard defines this generator's sequence, so each run and each
  // store kind goes through the same steps and a failing step number can be reproduced.
  std::mt19937 random(20240611);
  Model committed;
  std::vector<Model> open;  // what each open batch sees, innermost last
  // The map that the next read or write applies to: the innermost open batch's, or the committed
  // one when none is open.
  const auto seen = [&]() -> Model& { return open.empty() ? committed : open.back(); };
  // The innermost map began as a copy of the one below, so it replaces that map whole. It is
  // popped before seen() is called again, which then names the receiver: the next outer batch, or
  // `committed` after the last one.
  const auto commit = [&] {
    store->CommitBatch();
    auto top = std::move(open.back());
    open.pop_back();
    seen() = std::move(top);
  };
  for (int step = 0; step < 4000; ++step) {
    // Rolls 0 to 49 put, 50 to 64 remove, 65 resets, 66 to 75 begin, 76 to 85 commit, 86 to 91
    // roll back and the rest read. A roll whose condition fails falls through: 70 with four
    // batches open commits, and 80 with none open reads.
    const int roll = static_cast<int>(random() % 100);
    const auto key = "key" + std::to_string(random() % (step < 2000 ? 40 : 600));
    // Up to 39 filler letters and the step number, so lengths vary, no value is empty and a stale
    // value cannot equal a newer one.
    const auto value = std::string(random() % 40, 'v') + std::to_string(step);
    if (roll < 50) {
      ASSERT_TRUE(store->Put(AsBytes(key), AsBytes(value)));
      seen()[key] = value;
    } else if (roll < 65) {
      ASSERT_TRUE(store->Remove(AsBytes(key)));
      seen().erase(key);
    } else if (roll < 66) {
      store->Reset();
      seen().clear();
    } else if (roll < 76 && open.size() < 4) {
      store->BeginBatch();
      // The new batch starts from what is visible now, so a rollback in the model is just dropping
      // this copy.
      open.push_back(seen());
    } else if (roll < 86 && !open.empty()) {
      commit();
    } else if (roll < 92 && !open.empty()) {
      store->RollBackBatch();
      open.pop_back();
    } else {
      ASSERT_EQ(Read(*store, key), seen().contains(key) ? seen()[key] : "-") << "step " << step;
    }
  }
  while (!open.empty()) commit();
  // Covers the whole key range, including keys never written and keys whose writes were rolled
  // back, which must read as missing.
  for (int k = 0; k < 600; ++k) {
    const auto key = "key" + std::to_string(k);
    ASSERT_EQ(Read(*store, key), committed.contains(key) ? committed[key] : "-") << key;
  }
}

// What another thread reads under the key (it sees the store as committed).
std::string ReadElsewhere(const KeyValueStore& store, std::string_view key) {
  std::string seen;
  // Joined at once, so `seen` is complete when returned and the references captured by the thread
  // stay valid.
  std::thread([&] { seen = Read(store, key); }).join();
  return seen;
}

TEST_P(KeyValueStoreContract, LateWritesJoinTheBatchAfterItsOwnWrites) {
  store->Put(AsBytes("old"), AsBytes("1"));
  store->Put(AsBytes("gone"), AsBytes("2"));
  KeyValueBatch batch(*store);
  store->Put(AsBytes("held"), AsBytes("h"));
  store->Put(AsBytes("both"), AsBytes("held"));
  EXPECT_EQ(ReadElsewhere(*store, "held"), "-");
  // Other threads wait while the commit applies, so the writer reads nothing of the store.
  batch.CommitWith([&](KeyValueWrites& late) {
    // "both" was already written by the batch itself; the late value must win, which shows the
    // order in which the two sets of writes apply.
    EXPECT_TRUE(late.Put(AsBytes("both"), AsBytes("late")));
    EXPECT_TRUE(late.Put(AsBytes("old"), AsBytes("3")));
    EXPECT_TRUE(late.Remove(AsBytes("gone")));
    EXPECT_TRUE(late.Put(AsBytes("new"), {}));
  });
  EXPECT_EQ(ReadElsewhere(*store, "held"), "h");
  EXPECT_EQ(Read(*store, "both"), "late") << "made after the batch's own writes";
  EXPECT_EQ(Read(*store, "old"), "3");
  EXPECT_EQ(Read(*store, "gone"), "-");
  EXPECT_TRUE(store->HasKey(AsBytes("new")));
  // CommitWith ends the batch just as Commit does.
  EXPECT_THROW(batch.Commit(), InvalidOperationError);
}

TEST_P(KeyValueStoreContract, AnErrorOfALateWriterKeepsNothingOfTheBatch) {
  store->Put(AsBytes("old"), AsBytes("1"));
  {
    KeyValueBatch batch(*store);
    store->Put(AsBytes("held"), AsBytes("h"));
    // The writer's own exception reaches the caller, and by then the batch has ended: its earlier
    // "held" is dropped together with the late writes.
    EXPECT_THROW(batch.CommitWith([](KeyValueWrites& late) {
      late.Put(AsBytes("old"), AsBytes("2"));
      late.Put(AsBytes("late"), AsBytes("l"));
      throw std::runtime_error("the writer gave up");
    }),
                 std::runtime_error);
  }
  EXPECT_EQ(Read(*store, "old"), "1");
  EXPECT_EQ(Read(*store, "held"), "-");
  EXPECT_EQ(Read(*store, "late"), "-");
  EXPECT_THROW(store->CommitBatch(), InvalidOperationError) << "the batch ended with the error";
}

TEST_P(KeyValueStoreContract, AnInnerBatchPassesItsLateWritesToTheOneAroundIt) {
  {
    KeyValueBatch outer(*store);
    // Opened while `outer` is open on the same thread, so it nests. Its commit reaches the outer
    // batch only, and other threads still see nothing.
    KeyValueBatch inner(*store);
    inner.CommitWith([](KeyValueWrites& late) { late.Put(AsBytes("inner"), AsBytes("1")); });
    EXPECT_EQ(ReadElsewhere(*store, "inner"), "-");
    outer.RollBack();
  }
  EXPECT_EQ(Read(*store, "inner"), "-") << "rolled back with the outer batch";
  KeyValueBatch outer(*store);
  store->Put(AsBytes("outer"), AsBytes("o"));
  {
    KeyValueBatch failing(*store);
    store->Put(AsBytes("failing"), AsBytes("f"));
    // The error ends only the inner batch. The outer one stays open and can take another inner
    // batch and commit.
    EXPECT_THROW(failing.CommitWith([](KeyValueWrites& late) {
      late.Put(AsBytes("late"), AsBytes("l"));
      throw std::runtime_error("the writer gave up");
    }),
                 std::runtime_error);
  }
  {
    KeyValueBatch inner(*store);
    inner.CommitWith([](KeyValueWrites& late) { late.Put(AsBytes("inner"), AsBytes("2")); });
  }
  outer.Commit();
  EXPECT_EQ(Read(*store, "inner"), "2");
  EXPECT_EQ(Read(*store, "outer"), "o");
  EXPECT_EQ(Read(*store, "failing"), "-") << "an inner batch whose late writer failed takes back its own writes only";
  EXPECT_EQ(Read(*store, "late"), "-");
}

INSTANTIATE_TEST_SUITE_P(Stores, KeyValueStoreContract, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteKeyValueStoreTest, AReopenedStoreKeepsItsEntriesButNoUnfinishedBatch) {
  TemporaryFolder folder;
  const auto path = folder.File("nested/folder/kv.db");
  {
    SqliteKeyValueStore store(path);
    store.Put(AsBytes("kept"), Bytes{7});
    store.Put(AsBytes("empty"), {});
    store.Put(AsBytes("removed"), Bytes{1});
    store.Remove(AsBytes("removed"));
    // Opened without a KeyValueBatch, so no batch object rolls it back; only the closing of the
    // store ends it.
    store.BeginBatch();
    store.Put(AsBytes("in batch"), Bytes{8});
    // closed with the batch still open: it was never committed
  }
  SqliteKeyValueStore store(path);
  EXPECT_EQ(store.Get(AsBytes("kept")), Bytes{7});
  EXPECT_TRUE(store.HasKey(AsBytes("empty")));
  EXPECT_FALSE(store.HasKey(AsBytes("removed")));
  EXPECT_FALSE(store.HasKey(AsBytes("in batch")));
}

TEST(SqliteKeyValueStoreTest, ClosingDropsAnOpenBatchWhoseCommitThenRaises) {
  TemporaryFolder folder;
  SqliteKeyValueStore store(folder.File("kv.db"));
  store.BeginBatch();
  store.Put(AsBytes("a"), Bytes{1});
  store.Close();
  EXPECT_FALSE(store.Put(AsBytes("b"), Bytes{2}));
  EXPECT_FALSE(store.Remove(AsBytes("b")));
  try {
    // Raises StorageError here, not the InvalidOperationError of a commit with no batch open, so
    // the caller learns that its writes were lost. The message is checked too, hence the try
    // block.
    store.CommitBatch();
    ADD_FAILURE() << "the commit of a dropped batch raised nothing";
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("closed before the batch was committed"), std::string::npos) << e.what();
  }
  EXPECT_THROW(store.BeginBatch(), StorageError);
}

TEST(SqliteKeyValueStoreTest, StoresEmptyBlobsNotNullsInWalMode) {
  TemporaryFolder folder;
  const auto path = folder.File("kv.db");
  {
    SqliteKeyValueStore store(path);
    store.Put({}, {});
  }
  // A plain SQLite connection shows the column types and journal mode, which Get and HasKey cannot
  // tell.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto query = [db](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // SQLite owns the text and frees it with the statement, so it is copied before the finalize.
    std::string text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return text;
  };
  EXPECT_EQ(query("SELECT typeof(k) || ',' || typeof(v) || ',' || length(v) FROM entries"), "blob,blob,0");
  // WAL mode is recorded in the database file, so a new connection reports what the store had set.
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
  // Put reports the refusal through its result. Get has to raise, because empty bytes would read
  // as a missing key.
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
    // Declared after the store and folder, so it is destroyed first. A future from std::async
    // waits for its thread, so a failed assertion below cannot pull the store away from running
    // workers.
    std::vector<std::future<void>> workers;
    for (int t = 0; t < kThreads; ++t) {
      // `t` is captured by value because the loop changes it while the workers run.
      workers.push_back(std::async(std::launch::async, [&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          const auto key = "t" + std::to_string(t) + "/" + std::to_string(i);
          // All 32 bytes hold `i`, which stays below 150 and fits a byte, so a mix of two values
          // would show.
          const Bytes value(32, static_cast<std::uint8_t>(i));
          // Even threads write in batches of 50, opened at 0, 50 and 100 and committed at 49, 99
          // and 149; odd threads write directly. kPerThread must stay a multiple of 50, or the
          // last batch would never be committed.
          if (t % 2 == 0 && i % 50 == 0) store->BeginBatch();
          store->Put(AsBytes(key), value);
          if (t % 2 == 0 && i % 50 == 49) store->CommitBatch();
          if (store->Get(AsBytes(key)) != value) ++torn;
          // Read a neighbour's key too: either absent or whole.
          const auto other = store->Get(AsBytes("t" + std::to_string((t + 1) % kThreads) + "/" + std::to_string(i)));
          // Empty is allowed: the neighbour may not have got there yet, or its batch may still be
          // open.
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
  // Bound as a blob because SQLite never treats a blob and a text as equal, even with the same
  // bytes.
  sqlite3_bind_blob(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const bool found = sqlite3_step(statement) == SQLITE_ROW;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return found;
}

// A thread that holds a batch open until told to end it; what its end raised, if anything.
class BatchOnAnotherThread {
 public:
  // Returns once the other thread has opened its batch and written "theirs", so a test can rely on
  // both. The batch is opened inside the thread, as it belongs to the thread that begins it.
  explicit BatchOnAnotherThread(KeyValueStore& store)
      : thread_([this, &store] {
          try {
            KeyValueBatch batch(store);
            store.Put(AsBytes("theirs"), Bytes{1});
            // Signalled after the Put, so the write is already held when the constructor returns.
            opened_.set_value();
            end_.get_future().wait();
            batch.Commit();
          } catch (const StorageError& e) {
            // Written by the thread and read only after the join in End, so it needs no lock.
            error_ = e.what();
          }
        }) {
    EXPECT_EQ(opened_.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  ~BatchOnAnotherThread() {
    // After End the thread is no longer joinable. The check keeps End from running twice, where
    // setting the promise again would throw.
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
  // Declared last, because the thread starts during construction and uses the promises and the
  // error text at once.
  std::thread thread_;
};

// Until another thread's batch commits, this thread reads the store without it, and its own
// writes outside a batch are kept at once (SQLite: committed, as another connection sees).
TEST(KeyValueStoreThreads, AnotherThreadsBatchIsUnseenUntilItCommits) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TemporaryFolder folder;
    auto store = kind.make(folder);
    // Null for the memory store, which has no file for a second connection to look into.
    auto* sqlite = dynamic_cast<SqliteKeyValueStore*>(store.get());
    BatchOnAnotherThread other(*store);
    EXPECT_FALSE(store->HasKey(AsBytes("theirs")));
    EXPECT_TRUE(store->Get(AsBytes("theirs")).empty());
    // Must neither wait for the other thread's batch nor become part of it; the check of the file
    // below shows it committed while that batch is still open.
    EXPECT_TRUE(store->Put(AsBytes("mine"), Bytes{2}));
    if (sqlite) {
      EXPECT_FALSE(CommittedIn(sqlite->Path(), "theirs"));
      EXPECT_TRUE(CommittedIn(sqlite->Path(), "mine"));
    }
    EXPECT_EQ(other.End(), "");
    EXPECT_EQ(store->Get(AsBytes("theirs")), Bytes{1});
    if (sqlite) {
      EXPECT_TRUE(CommittedIn(sqlite->Path(), "theirs"));
    }
  }
}

// A batch that this thread drops, or whose commit fails, takes back only its own writes: another
// thread's batch, open all the while, commits whole afterwards.
TEST(KeyValueStoreThreads, OneThreadsRollbackOrFailedCommitLeavesAnotherThreadsBatchWhole) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TemporaryFolder folder;
    auto store = kind.make(folder);
    BatchOnAnotherThread other(*store);
    {
      KeyValueBatch mine(*store);
      store->Put(AsBytes("mine"), Bytes{2});
      // The same key as in the other batch. After this rollback the other commit must store its
      // own 1, not this 9.
      store->Put(AsBytes("theirs"), Bytes{9});
      mine.RollBack();
    }
    EXPECT_FALSE(store->HasKey(AsBytes("mine")));
    EXPECT_EQ(other.End(), "");
    EXPECT_EQ(store->Get(AsBytes("theirs")), Bytes{1});
  }

  // Declared before the store that opens its files through it, so it outlives that store.
  testing::FailingSqliteFiles files;
  TemporaryFolder folder;
  SqliteKeyValueStore store(folder.File("kv.db"), testing::FailingSqliteFiles::kName);
  BatchOnAnotherThread other(store);
  {
    KeyValueBatch mine(store);
    store.Put(AsBytes("mine"), Bytes{2});
    // Set only after the batch's writes, so the first call to fail belongs to the commit.
    files.FailAt(1, /*persistent=*/true);  // the disk is full from now on
    EXPECT_THROW(mine.Commit(), StorageError);
    // Switched off before the other thread commits, so its batch meets a working disk again.
    files.FailAt(0, false);
  }
  EXPECT_FALSE(CommittedIn(store.Path(), "mine"));
  EXPECT_EQ(other.End(), "");
  EXPECT_TRUE(CommittedIn(store.Path(), "theirs"));
  // A failed commit must not leave the store unusable: a later plain write still reaches the file.
  EXPECT_TRUE(store.Put(AsBytes("later"), Bytes{3}));
  EXPECT_TRUE(CommittedIn(store.Path(), "later"));
}

}  // namespace
}  // namespace engine
