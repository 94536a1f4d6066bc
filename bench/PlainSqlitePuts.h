#pragma once
// The reference side of the store benchmarks: raw SQLite with the key-value store's table shape and
// durability settings, one prepared statement, transactions where the caller puts them.

#include <sqlite3.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace vemlo::bench {

class PlainSqlitePuts {
 public:
  // Plain inserts for keys that are new each time; insert-or-replace for writes that may repeat a key.
  enum class Statement { Insert, InsertOrReplace };

  PlainSqlitePuts(const std::string& path, Statement statement) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open the reference database " + path);
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=NORMAL");
    Execute("CREATE TABLE entries (k BLOB NOT NULL PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    const char* sql = statement == Statement::Insert ? "INSERT INTO entries (k, v) VALUES (?1, ?2)"
                                                     : "INSERT OR REPLACE INTO entries (k, v) VALUES (?1, ?2)";
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &put_, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot prepare the reference statement");
  }
  ~PlainSqlitePuts() {
    sqlite3_finalize(put_);
    sqlite3_close(db_);
  }
  PlainSqlitePuts(const PlainSqlitePuts&) = delete;
  PlainSqlitePuts& operator=(const PlainSqlitePuts&) = delete;

  void Begin() { Execute("BEGIN"); }
  void Commit() { Execute("COMMIT"); }

  // One write; `Key` and `Value` are byte containers (data() and size()).
  template <class Key, class Value>
  void Put(const Key& key, const Value& value) {
    sqlite3_bind_blob(put_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_blob(put_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    if (sqlite3_step(put_) != SQLITE_DONE) throw std::runtime_error("the reference write failed");
    sqlite3_reset(put_);
  }

  // Every (key, value) pair of `entries` in one transaction.
  template <class Entries>
  void PutAll(const Entries& entries) {
    Begin();
    for (const auto& [key, value] : entries) Put(key, value);
    Commit();
  }

 private:
  void Execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("the reference database refused ") + sql);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
};

}  // namespace vemlo::bench
