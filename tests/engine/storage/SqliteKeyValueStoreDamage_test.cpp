// Files the SQLite store must refuse with a clear error naming them: not a database, cut short,
// damaged pages, a damaged write-ahead log, a schema from a later build; and the files it must
// still open: an older schema, a log whose last write a crash cut short.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/ByteTestSupport.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TemporaryFolder;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, ByteSpan bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The message of the StorageError that opening `path` raises, or "" when it opens.
std::string OpenError(const std::string& path) {
  try {
    SqliteKeyValueStore store(path);
  } catch (const StorageError& e) {
    return e.what();
  }
  return {};
}

std::string Entry(int i) { return "entry" + std::to_string(i); }

// A closed store of 200 entries, all in the database file itself.
void MakeStore(const std::string& path) {
  SqliteKeyValueStore store(path);
  KeyValueBatch batch(store);
  for (int i = 0; i < 200; ++i) store.Put(AsBytes(Entry(i)), Bytes(300, static_cast<std::uint8_t>(i)));
  batch.Commit();
}

int UserVersion(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
  const int version = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return version;
}

void Execute(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(SqliteKeyValueStoreDamage, FilesThatAreNotWholeDatabasesAreRefusedByName) {
  TemporaryFolder folder;
  const auto source = folder.File("source.db");
  MakeStore(source);
  const auto whole = ReadAll(source);
  ASSERT_GT(whole.size(), 16384u);
  const struct {
    const char* name;
    std::function<Bytes()> bytes;
    const char* why;
  } cases[] = {
      {"text", [] { return ToBytes(std::string(200, 't')); }, "not a database"},
      {"cut to 50 bytes", [&] { return Bytes(whole.begin(), whole.begin() + 50); }, "cut short"},
      {"cut in half", [&] { return Bytes(whole.begin(), whole.begin() + whole.size() / 2); }, "cut short"},
      {"a damaged page header", [&] {
         auto bytes = whole;
         bytes[4096 * 2] ^= 0xFF;  // the kind byte of the third page
         return bytes;
       }, "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder.File(std::string(c.name) + ".db");
    WriteAll(path, c.bytes());
    const auto error = OpenError(path);
    EXPECT_THAT(error, HasSubstr("'" + path + "'"));
    EXPECT_THAT(error, HasSubstr(c.why));
  }
  EXPECT_EQ(OpenError(source), "");
}

TEST(SqliteKeyValueStoreDamage, TheSchemaHasAVersionAndALaterOneIsRefused) {
  TemporaryFolder folder;
  const auto fresh = folder.File("fresh.db");
  SqliteKeyValueStore(fresh).Put(AsBytes("a"), Bytes{1});
  EXPECT_EQ(UserVersion(fresh), SqliteKeyValueStore::kSchemaVersion);

  // A file from before the schema had a version: the same table, version 0.
  const auto older = folder.File("older.db");
  Execute(older, "CREATE TABLE entries (k BLOB NOT NULL PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID;"
                 "INSERT INTO entries VALUES (CAST('kept' AS BLOB), x'07')");
  {
    SqliteKeyValueStore store(older);
    EXPECT_EQ(store.Get(AsBytes("kept")), Bytes{7});
  }
  EXPECT_EQ(UserVersion(older), SqliteKeyValueStore::kSchemaVersion);

  const auto newer = folder.File("newer.db");
  Execute(newer, "CREATE TABLE entries (k BLOB NOT NULL PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID;"
                 "PRAGMA user_version = 2");
  const auto error = OpenError(newer);
  EXPECT_THAT(error, HasSubstr("'" + newer + "'"));
  EXPECT_THAT(error, HasSubstr("schema version 2"));
  EXPECT_EQ(UserVersion(newer), 2);  // left as it was
}

// Write-ahead logs: a store is kept open (so its log is not folded into the file) while copies
// of its file and log are damaged and opened.
class SqliteJournalDamage : public ::testing::Test {
 protected:
  static constexpr int kCommits = 6;

  SqliteJournalDamage() {
    for (int i = 0; i < kCommits; ++i) source.Put(AsBytes(Entry(i)), Bytes(100, static_cast<std::uint8_t>(i)));
    log = ReadAll(source.Path() + "-wal");
    page_size = static_cast<std::size_t>(log[8]) << 24 | log[9] << 16 | log[10] << 8 | log[11];
  }

  [[nodiscard]] std::size_t Frames() const { return (log.size() - 32) / (24 + page_size); }
  // Where frame `index` (from 1) begins.
  [[nodiscard]] std::size_t FrameAt(std::size_t index) const { return 32 + (index - 1) * (24 + page_size); }

  // A copy of the store whose log has had `damage` done to it.
  std::string Copy(const std::string& name, const std::function<void(Bytes&)>& damage) {
    const auto path = folder.File(name + ".db");
    fs::copy_file(source.Path(), path);
    auto bytes = log;
    damage(bytes);
    WriteAll(path + "-wal", bytes);
    return path;
  }

  TemporaryFolder folder;
  SqliteKeyValueStore source{folder.File("source.db")};
  Bytes log;
  std::size_t page_size = 0;
};

TEST_F(SqliteJournalDamage, AFlippedByteBeforeLaterCommitsIsRefusedByName) {
  ASSERT_GE(Frames(), static_cast<std::size_t>(kCommits));
  const struct {
    const char* name;
    std::function<std::size_t()> at;
  } flips[] = {
      {"the log's magic number", [] { return std::size_t{0}; }},
      {"a salt in the log's header", [] { return std::size_t{17}; }},
      {"the log header's checksum", [] { return std::size_t{26}; }},
      {"the first frame's page number", [&] { return FrameAt(1) + 3; }},
      {"a salt in the second frame", [&] { return FrameAt(2) + 9; }},
      {"the second frame's checksum", [&] { return FrameAt(2) + 19; }},
      {"the page of the third frame", [&] { return FrameAt(3) + 24 + page_size / 2; }},
  };
  for (const auto& flip : flips) {
    SCOPED_TRACE(flip.name);
    const auto path = Copy(flip.name, [&](Bytes& bytes) { bytes[flip.at()] ^= 0x01; });
    const auto error = OpenError(path);
    EXPECT_THAT(error, HasSubstr("'" + path + "-wal'"));
    EXPECT_THAT(error, HasSubstr("damaged"));
  }
}

TEST_F(SqliteJournalDamage, AWholeLogAndOneWhoseLastWriteWasCutShortOpen) {
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    int kept;  // how many of the commits are read back
  } cases[] = {
      {"whole", [](Bytes&) {}, kCommits},
      {"half a frame more", [&](Bytes& bytes) { bytes.resize(bytes.size() + page_size / 2, 0xAB); }, kCommits},
      {"the last commit cut short", [&](Bytes& bytes) { bytes.resize(bytes.size() - page_size / 2); }, kCommits - 1},
      // Damage to the last transaction cannot be told from a crash: it is lost as after one.
      {"a flip in the last frame", [&](Bytes& bytes) { bytes[FrameAt(Frames()) + 24 + 7] ^= 0x01; }, kCommits - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Copy(c.name, c.damage);
    SqliteKeyValueStore store(path);
    for (int i = 0; i < kCommits; ++i) EXPECT_EQ(store.HasKey(AsBytes(Entry(i))), i < c.kept) << Entry(i);
  }
}

}  // namespace
}  // namespace engine
