// The SQLite store as other processes meet it: several opening a new file at once, one whose
// disk fills up under a file-size limit, and one killed while it commits batches. Each child is a
// forked process; the parent reopens the file afterwards and checks that nothing reported kept is
// lost and that the file is whole.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <set>
#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "engine/ChildProcess.h"

namespace engine {
namespace {

using testing::ChildProcess;
using testing::LinePipe;
using testing::TemporaryFolder;

Bytes ValueOf(const std::string& key, std::size_t size) {
  Bytes value(size);
  for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<std::uint8_t>(key[i % key.size()] + i);
  return value;
}

TEST(SqliteKeyValueStoreProcesses, SeveralProcessesOpeningANewFileAtOnceAllGetIn) {
  constexpr int kRounds = 6;
  constexpr int kChildren = 8;
  TemporaryFolder folder;
  for (int round = 0; round < kRounds; ++round) {
    const auto path = folder.File("fresh" + std::to_string(round) + ".db");
    LinePipe gate;
    LinePipe errors;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int c = 0; c < kChildren; ++c) {
      children.push_back(std::make_unique<ChildProcess>([&, c] {
        gate.CloseWriteEnd();
        gate.WaitForEnd();  // every child starts at once
        try {
          SqliteKeyValueStore store(path);
          return store.Put(AsBytes("child" + std::to_string(c)), Bytes{static_cast<std::uint8_t>(c)}) ? 0 : 2;
        } catch (const std::exception& e) {
          errors.WriteLine(e.what());
          return 1;
        }
      }));
      ASSERT_TRUE(children.back()->Started());
    }
    gate.CloseWriteEnd();
    errors.CloseWriteEnd();
    for (auto& child : children) EXPECT_EQ(child->Wait(), 0) << "round " << round;
    for (std::string line; errors.ReadLine(line);) ADD_FAILURE() << line;
    SqliteKeyValueStore store(path);
    for (int c = 0; c < kChildren; ++c) EXPECT_EQ(store.Get(AsBytes("child" + std::to_string(c))), Bytes{static_cast<std::uint8_t>(c)});
  }
}

// A disk that fills up: the child writes batches under a 300 KiB file-size limit and tells the
// parent which of them were reported kept.
TEST(SqliteKeyValueStoreProcesses, AFullDiskFailsTheBatchesItCannotKeepAndLosesNoneItReported) {
  constexpr int kBatches = 20;
  constexpr int kPerBatch = 100;
  constexpr std::size_t kValueBytes = 500;
  TemporaryFolder folder;
  const auto path = folder.File("full.db");
  LinePipe report;
  ChildProcess child([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    SqliteKeyValueStore store(path);
    const rlimit limit{300 * 1024, 300 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    for (int b = 0; b < kBatches; ++b) {
      try {
        KeyValueBatch batch(store);
        for (int i = 0; i < kPerBatch; ++i) {
          const auto key = "b" + std::to_string(b) + "/" + std::to_string(i);
          store.Put(AsBytes(key), ValueOf(key, kValueBytes));
        }
        batch.Commit();
        report.WriteLine("kept " + std::to_string(b));
      } catch (const StorageError&) {
        report.WriteLine("lost " + std::to_string(b));
      }
    }
    for (int i = 0; i < 20; ++i) {  // plain writes report their own outcome
      const auto key = "plain/" + std::to_string(i);
      if (store.Put(AsBytes(key), ValueOf(key, kValueBytes))) report.WriteLine("put " + key);
    }
    return 0;
  });
  ASSERT_TRUE(child.Started());
  report.CloseWriteEnd();
  std::set<int> kept;
  std::set<int> lost;
  std::vector<std::string> puts;
  for (std::string line; report.ReadLine(line);) {
    if (line.starts_with("kept ")) kept.insert(std::stoi(line.substr(5)));
    if (line.starts_with("lost ")) lost.insert(std::stoi(line.substr(5)));
    if (line.starts_with("put ")) puts.push_back(line.substr(4));
  }
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_EQ(kept.size() + lost.size(), static_cast<std::size_t>(kBatches));
  ASSERT_FALSE(kept.empty()) << "the limit left no room at all";
  ASSERT_FALSE(lost.empty()) << "the limit was never reached";

  SqliteKeyValueStore store(path);  // opens, so the file passed its check
  for (const int b : kept)
    for (int i = 0; i < kPerBatch; ++i) {
      const auto key = "b" + std::to_string(b) + "/" + std::to_string(i);
      ASSERT_EQ(store.Get(AsBytes(key)), ValueOf(key, kValueBytes)) << key << " was reported kept";
    }
  for (const auto& key : puts) EXPECT_EQ(store.Get(AsBytes(key)), ValueOf(key, kValueBytes)) << key << " was reported kept";
}

// A process killed while it commits batch after batch (each outgrowing the page cache, so its
// commit writes the log in several steps), at a moment it does not choose: on reopening, the file
// is whole, everything committed before is there, and each batch is there whole or not at all.
TEST(SqliteKeyValueStoreProcesses, AProcessKilledWhileItCommitsLeavesEveryBatchWholeOrAbsent) {
  constexpr int kBefore = 50;
  constexpr int kPerBatch = 300;
  constexpr std::size_t kValueBytes = 4000;
  const auto key_of = [](int batch, int i) { return "batch" + std::to_string(batch) + "/" + std::to_string(i); };
  for (const int kill_after : {1, 3, 6}) {
    SCOPED_TRACE("killed after " + std::to_string(kill_after) + " commits");
    TemporaryFolder folder;
    const auto path = folder.File("killed.db");
    LinePipe progress;
    ChildProcess child([&] {
      SqliteKeyValueStore store(path);
      for (int i = 0; i < kBefore; ++i) {
        const auto key = "before/" + std::to_string(i);
        if (!store.Put(AsBytes(key), ValueOf(key, kValueBytes))) return 2;
      }
      for (int b = 0; b < 1000; ++b) {
        KeyValueBatch batch(store);
        for (int i = 0; i < kPerBatch; ++i) store.Put(AsBytes(key_of(b, i)), ValueOf(key_of(b, i), kValueBytes));
        batch.Commit();
        if (b + 1 == kill_after) progress.WriteLine("ready");
      }
      return 0;
    });
    ASSERT_TRUE(child.Started());
    progress.CloseWriteEnd();
    std::string line;
    ASSERT_TRUE(progress.ReadLine(line));
    child.Kill();
    EXPECT_EQ(child.Wait(), -1);

    SqliteKeyValueStore store(path);
    for (int i = 0; i < kBefore; ++i) {
      const auto key = "before/" + std::to_string(i);
      ASSERT_EQ(store.Get(AsBytes(key)), ValueOf(key, kValueBytes)) << key;
    }
    for (int b = 0; b < 1000; ++b) {
      const bool first = store.HasKey(AsBytes(key_of(b, 0)));
      if (b < kill_after) {
        ASSERT_TRUE(first) << "batch " << b << " was committed before the kill";
      }
      for (int i = 0; i < kPerBatch; ++i) {
        if (first) {
          ASSERT_EQ(store.Get(AsBytes(key_of(b, i))), ValueOf(key_of(b, i), kValueBytes)) << key_of(b, i);
        } else {
          ASSERT_FALSE(store.HasKey(AsBytes(key_of(b, i)))) << key_of(b, i) << " of a batch that is not there";
        }
      }
      if (!first) break;
    }
  }
}

}  // namespace
}  // namespace engine
