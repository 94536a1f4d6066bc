// The SQLite store with each I/O call of an open, a batched write and a close failing in turn,
// once and from then on (a full disk). After each: the batch was reported kept or failed, never
// kept in part while reported kept; the file reopens whole with everything committed before it;
// and no file was left open.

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

TEST(SqliteKeyValueStoreFaults, EveryFailingCallOfABatchedWriteLeavesTheFileWholeAndIsReported) {
  constexpr int kBefore = 5;
  constexpr int kInBatch = 20;
  for (const bool persistent : {false, true}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE((persistent ? "every call from call " : "call ") + std::to_string(n) + " fails");
      ASSERT_LT(n, 1000) << "the write never got through";
      TemporaryFolder folder;
      const auto path = folder.File("kv.db");
      {
        SqliteKeyValueStore store(path);
        for (int i = 0; i < kBefore; ++i) ASSERT_TRUE(store.Put(AsBytes("before/" + std::to_string(i)), ValueOf(i)));
      }

      auto log = Log::Capture();
      bool reported_kept = false;
      bool failed = false;
      {
        FailingSqliteFiles files;
        files.FailAt(n, persistent);
        try {
          SqliteKeyValueStore store(path, FailingSqliteFiles::kName);
          KeyValueBatch batch(store);
          for (int i = 0; i < kInBatch; ++i) store.Put(AsBytes("batch/" + std::to_string(i)), ValueOf(i));
          batch.Commit();
          reported_kept = true;
        } catch (const StorageError&) {
        }
        failed = files.Failed();
        EXPECT_EQ(files.OpenFiles(), 0);
      }
      Log::Reset();

      SqliteKeyValueStore reopened(path);  // raises unless the file and its log are whole
      for (int i = 0; i < kBefore; ++i) ASSERT_EQ(reopened.Get(AsBytes("before/" + std::to_string(i))), ValueOf(i));
      if (reported_kept) {
        for (int i = 0; i < kInBatch; ++i) ASSERT_EQ(reopened.Get(AsBytes("batch/" + std::to_string(i))), ValueOf(i)) << i;
      }
      if (!failed) {
        EXPECT_TRUE(reported_kept);
        break;
      }
    }
  }
}

}  // namespace
}  // namespace engine
