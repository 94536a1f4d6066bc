// Storing a 40-row data file over a 30-row one in a SQLite store whose N-th call fails, for every
// N until a run gets through: the failure is reported, and the store on disk then reads exactly
// as before the file (its rows, list, record and hashes) or exactly as after it, never a mix.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "content/masterdata/MasterDataRows.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/masterdata/MasterDataTestFiles.h"
#include "content/masterdata/MasterDataUtil.h"
#include "content/store/HostKeyValueLocator.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "engine/ByteTestSupport.h"
#include "engine/Log.h"
#include "engine/storage/FailingKeyValueStore.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace vemlo {
namespace {

using Entries = std::map<std::string, std::string>;

// Every entry of the store file, read with SQLite itself.
Entries ReadEntries(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT k, v FROM entries ORDER BY k", -1, &select, nullptr), SQLITE_OK);
  Entries entries;
  while (sqlite3_step(select) == SQLITE_ROW) {
    const auto text = [&](int column) {
      return std::string(static_cast<const char*>(sqlite3_column_blob(select, column)), static_cast<std::size_t>(sqlite3_column_bytes(select, column)));
    };
    entries[text(0)] = text(1);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return entries;
}

// Rows `from` .. `to` - 1 of namespace A, with values of version `version`.
std::string Rows(int from, int to, const std::string& version) {
  std::string text;
  for (int i = from; i < to; ++i) text += (text.empty() ? "" : "\n") + ("A.k" + std::to_string(i) + "," + version + " " + std::to_string(i));
  return text;
}

class MasterDataRowsFaults : public ::testing::Test {
 protected:
  // The job of namespace A's file of hash `h` over `text`, listed by the stored catalog `catalog`.
  MasterDataRowJob Job(const std::shared_ptr<IKeyValueLocator>& store, const std::string& h, const std::string& text) {
    auto job = testing::SystemJob(store);
    job.name = "A-" + h + ".enc";
    job.dataKey = MasterDataUtil::PasswordMakeLogic("k1", "k2", "k3");
    job.entry = {h, "A", "", testing::CrcOfBody(text)};
    job.maxInflated = 1 << 20;
    job.catalogHash = "catalog-" + h;
    return job;
  }
  // Lists the file in the stored catalog, outside any failure.
  static void List(IKeyValueLocator& store, const MasterDataRowJob& job) {
    MasterDataManifestFile catalog;
    catalog.Files.push_back(job.entry);
    ASSERT_TRUE(KeyValueLocatorUtil::PutAny(store, MasterDataSystem::STORE_CATALOG_KEY, catalog));
    ASSERT_TRUE(KeyValueLocatorUtil::Put(store, MasterDataSystem::STORE_CATALOG_HASH_KEY, job.catalogHash));
  }
  // A store file holding the 30-row file, with the 40-row one listed in its place.
  void MakeBefore(const std::string& path) {
    auto store = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(path));
    const auto first = Job(store, "h1", oldRows);
    List(*store, first);
    ASSERT_TRUE(MasterDataRows::StoreFile(first, testing::EncryptText(oldRows, first.name, first.dataKey)));
    List(*store, Job(store, "h2", newRows));
  }

  // 20 rows kept with new values, 10 dropped, 20 new.
  const std::string oldRows = Rows(0, 30, "old");
  const std::string newRows = Rows(10, 50, "new");
};

TEST_F(MasterDataRowsFaults, EveryFailingStoreCallLeavesTheStoreAsBeforeOrAsAfter) {
  engine::testing::TemporaryFolder folder;
  Entries before;
  Entries after;
  {
    const auto path = folder.File("clean.db");
    MakeBefore(path);
    before = ReadEntries(path);
    auto store = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(path));
    const auto second = Job(store, "h2", newRows);
    ASSERT_TRUE(MasterDataRows::StoreFile(second, testing::EncryptText(newRows, second.name, second.dataKey)));
    store = nullptr;
    after = ReadEntries(path);
  }
  ASSERT_NE(before, after);
  ASSERT_EQ(after.count("_ENTRY__A.k0"), 0u) << "a dropped row is gone";
  ASSERT_EQ(after.at("_ENTRY__A.k10"), "new 10");
  ASSERT_EQ(after.at("_HASH__A"), "h2");
  ASSERT_EQ(before.at("_HASH__A"), "h1");

  int failedRuns = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    ASSERT_LT(n, 1000) << "the file never got through";
    const auto path = folder.File("run" + std::to_string(n) + ".db");
    MakeBefore(path);
    auto log = engine::Log::Capture();
    bool kept = false;
    bool failed = false;
    {
      engine::SqliteKeyValueStore real(path);
      auto failing = std::make_shared<engine::testing::FailingKeyValueStore>(real, n);
      auto store = std::make_shared<HostKeyValueLocator>(failing);
      const auto second = Job(store, "h2", newRows);
      try {
        kept = MasterDataRows::StoreFile(second, testing::EncryptText(newRows, second.name, second.dataKey));
      } catch (const std::exception&) {
      }
      failed = failing->Failed();
    }
    engine::Log::Reset();
    const auto now = ReadEntries(path);
    std::filesystem::remove(path);
    if (!failed) {
      EXPECT_TRUE(kept);
      EXPECT_EQ(now, after);
      break;
    }
    ++failedRuns;
    EXPECT_FALSE(kept) << "a failed store call is reported";
    EXPECT_TRUE(now == before || now == after) << "the store reads as neither before nor after";
    if (HasFailure()) break;
  }
  EXPECT_GT(failedRuns, 2 * 40) << "each write of the 40 rows' entries and list items failed once";
}

}  // namespace
}  // namespace vemlo
