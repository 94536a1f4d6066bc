// The SQLite store with each I/O call of an open, a batch and a close failing in turn, once and
// from then on (a full disk), for each way a batch ends: committed, rolled back, or dropped with
// its object. After each: a commit was either reported kept and all of it is there, or raised and
// none of it is; a batch that was not committed left no trace; the file reopens whole with
// everything committed before it; and no file was left open.

#include <gtest/gtest.h>

#include <string>

#include "engine/ByteTestSupport.h"
#include "engine/Log.h"
#include "engine/storage/FailingSqliteFiles.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace engine {
namespace {

using testing::FailingSqliteFiles;
using testing::TemporaryFolder;

Bytes ValueOf(int i) { return Bytes(200, static_cast<std::uint8_t>(i)); }
std::string Before(int i) { return "before/" + std::to_string(i); }
std::string InBatch(int i) { return "batch/" + std::to_string(i); }

enum class Ending { Commit, RollBack, Dropped };

TEST(SqliteKeyValueStoreFaults, EveryFailingCallAroundABatchLeavesTheFileWholeAndTheBatchAllOrNothing) {
  constexpr int kBefore = 5;
  constexpr int kInBatch = 20;
  const struct {
    const char* name;
    Ending ending;
  } endings[] = {{"committed", Ending::Commit}, {"rolled back", Ending::RollBack}, {"dropped", Ending::Dropped}};
  for (const auto& ending : endings) {
    for (const bool persistent : {false, true}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(ending.name) + ", " + (persistent ? "every call from call " : "call ") + std::to_string(n) +
                     " fails");
        ASSERT_LT(n, 1000) << "the batch never got through";
        TemporaryFolder folder;
        const auto path = folder.File("kv.db");
        {
          SqliteKeyValueStore store(path);
          for (int i = 0; i < kBefore; ++i) ASSERT_TRUE(store.Put(AsBytes(Before(i)), ValueOf(i)));
        }

        auto log = Log::Capture();
        bool reported_kept = false;
        bool ended = false;
        bool failed = false;
        {
          FailingSqliteFiles files;
          files.FailAt(n, persistent);
          try {
            SqliteKeyValueStore store(path, FailingSqliteFiles::kName);
            KeyValueBatch batch(store);
            // The batch also replaces and removes entries from before, which must come back.
            store.Put(AsBytes(Before(0)), ValueOf(100));
            store.Remove(AsBytes(Before(1)));
            for (int i = 0; i < kInBatch; ++i) store.Put(AsBytes(InBatch(i)), ValueOf(i));
            if (ending.ending == Ending::Commit) {
              batch.Commit();
              reported_kept = true;
            } else if (ending.ending == Ending::RollBack) {
              batch.RollBack();
            }
            ended = true;
          } catch (const StorageError&) {
          }
          failed = files.Failed();
          EXPECT_EQ(files.OpenFiles(), 0);
        }
        Log::Reset();

        SqliteKeyValueStore reopened(path);  // raises unless the file and its log are whole
        for (int i = 2; i < kBefore; ++i) ASSERT_EQ(reopened.Get(AsBytes(Before(i))), ValueOf(i));
        if (reported_kept) {
          ASSERT_EQ(reopened.Get(AsBytes(Before(0))), ValueOf(100));
          ASSERT_FALSE(reopened.HasKey(AsBytes(Before(1))));
          for (int i = 0; i < kInBatch; ++i) ASSERT_EQ(reopened.Get(AsBytes(InBatch(i))), ValueOf(i)) << i;
        } else {
          ASSERT_EQ(reopened.Get(AsBytes(Before(0))), ValueOf(0));
          ASSERT_EQ(reopened.Get(AsBytes(Before(1))), ValueOf(1));
          for (int i = 0; i < kInBatch; ++i) ASSERT_FALSE(reopened.HasKey(AsBytes(InBatch(i)))) << i;
        }
        if (!failed) {
          EXPECT_TRUE(ended);
          EXPECT_EQ(reported_kept, ending.ending == Ending::Commit);
          break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace engine
