// Late writes in SQLite: each is one statement of the commit's transaction, a refused one keeps
// nothing of the batch, and each I/O call of such a commit failing in turn leaves all or nothing.
// (What every store kind does with them is in KeyValueStore_test.cpp.)

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/storage/FailingSqliteFiles.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace engine {
namespace {

using testing::FailingSqliteFiles;
using testing::TemporaryFolder;

// A missing key reads as "-", so one string comparison covers both absence and content; a stored
// "-" would look the same as no entry.
std::string Read(const KeyValueStore& store, std::string_view key) {
  return store.HasKey(AsBytes(key)) ? ToText(store.Get(AsBytes(key))) : "-";
}

TEST(SqliteLateWrites, ARefusedLateWriteKeepsNothingAndNoLaterOneIsMade) {
  TemporaryFolder folder;
  const auto path = folder.File("kv.db");
  { SqliteKeyValueStore made(path); }
  {
    // The database itself refuses one key.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The trigger needs the entries table to exist, which is why a store was opened and closed on
    // this path first. The cast matters because SQLite never finds a text value equal to a blob,
    // and the keys are bound as blobs.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN NEW.k = CAST('refused' AS BLOB) "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  SqliteKeyValueStore store(path);
  // Written before the batch opens, so it is already stored and must outlive the rollback.
  store.Put(AsBytes("old"), AsBytes("1"));
  KeyValueBatch batch(store);
  store.Put(AsBytes("held"), AsBytes("h"));
  std::vector<bool> answers;
  EXPECT_THROW(batch.CommitWith([&](KeyValueWrites& late) {
    answers.push_back(late.Put(AsBytes("a"), AsBytes("1")));
    answers.push_back(late.Put(AsBytes("refused"), AsBytes("2")));
    // Neither this key nor the removal below trips the trigger, so their false answers show that
    // the first refusal ends all later writes of the commit.
    answers.push_back(late.Put(AsBytes("b"), AsBytes("3")));
    answers.push_back(late.Remove(AsBytes("old")));
  }),
               StorageError);
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false, false}));
  for (const char* key : {"held", "a", "refused", "b"}) EXPECT_EQ(Read(store, key), "-") << key;
  EXPECT_EQ(Read(store, "old"), "1");
}

// The 300 equal bytes hold the low byte of i, so values for 0 to 39 all differ and a mixed-up
// entry would show.
Bytes ValueOf(int i) { return Bytes(300, static_cast<std::uint8_t>(i)); }

TEST(SqliteLateWritesFaults, EveryFailingCallOfACommitWithLateWritesKeepsAllOrNothing) {
  constexpr int kLate = 40;
  for (const bool persistent : {false, true}) {
    // Has no upper bound of its own: n grows until a run makes fewer than n I/O calls. If a run
    // made 30, n = 31 would be the first to finish without a failure and end the loop.
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(persistent ? "every call from call " : "call ") + std::to_string(n) + " fails");
      ASSERT_LT(n, 1000) << "the commit never got through";
      TemporaryFolder folder;
      const auto path = folder.File("kv.db");
      {
        // Goes through the default layer, so preparing the file uses up none of the counted calls.
        SqliteKeyValueStore store(path);
        ASSERT_TRUE(store.Put(AsBytes("before"), ValueOf(1)));
        ASSERT_TRUE(store.Put(AsBytes("dropped"), ValueOf(2)));
      }
      auto log = Log::Capture();
      bool kept = false;
      bool failed = false;
      {
        FailingSqliteFiles files;
        files.FailAt(n, persistent);
        try {
          // Opening counts too, so a small n can fail here before any batch exists. The store
          // lives inside the try block, so its files are closed before the open count is checked
          // and before the layer is unregistered.
          SqliteKeyValueStore store(path, FailingSqliteFiles::kName);
          KeyValueBatch batch(store);
          store.Put(AsBytes("held"), ValueOf(3));
          batch.CommitWith([](KeyValueWrites& late) {
            for (int i = 0; i < kLate; ++i)
              if (!late.Put(AsBytes("late/" + std::to_string(i)), ValueOf(i))) return;
            late.Put(AsBytes("before"), ValueOf(4));
            late.Remove(AsBytes("dropped"));
          });
          // Reached only when the commit returned. The batch and store are destroyed after this,
          // so a failure while closing can leave both kept and failed true.
          kept = true;
        } catch (const StorageError&) {
        }
        // Must be read before FailAt below, which clears both the count and the chosen call.
        failed = files.Failed();
        files.FailAt(0, false);  // the layer's count is class-wide: no later test inherits it
        EXPECT_EQ(files.OpenFiles(), 0);
      }
      Log::Reset();
      // Reopens through the default layer, so what is checked is what a later, undisturbed open
      // finds in the file.
      SqliteKeyValueStore reopened(path);
      if (kept) {
        ASSERT_EQ(reopened.Get(AsBytes("held")), ValueOf(3));
        ASSERT_EQ(reopened.Get(AsBytes("before")), ValueOf(4));
        ASSERT_FALSE(reopened.HasKey(AsBytes("dropped")));
        for (int i = 0; i < kLate; ++i) ASSERT_EQ(reopened.Get(AsBytes("late/" + std::to_string(i))), ValueOf(i)) << i;
      } else {
        ASSERT_FALSE(reopened.HasKey(AsBytes("held")));
        ASSERT_EQ(reopened.Get(AsBytes("before")), ValueOf(1));
        ASSERT_EQ(reopened.Get(AsBytes("dropped")), ValueOf(2));
        for (int i = 0; i < kLate; ++i) ASSERT_FALSE(reopened.HasKey(AsBytes("late/" + std::to_string(i)))) << i;
      }
      if (!failed) {
        EXPECT_TRUE(kept);
        break;
      }
    }
  }
}

}  // namespace
}  // namespace engine
