#include "engine/storage/SqliteKeyValueStore.h"

#include <sqlite3.h>

#include <filesystem>

#include "engine/Log.h"

namespace engine {
namespace {

// Binds a byte array as a blob; an empty one as an empty blob, since a null pointer would bind NULL.
int BindBlob(sqlite3_stmt* statement, int index, ByteSpan bytes) {
  if (bytes.empty()) return sqlite3_bind_zeroblob(statement, index, 0);
  return sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_STATIC);
}

// Resets a prepared statement when the use ends, however it ends.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  sqlite3_stmt* operator*() const noexcept { return statement_; }

 private:
  sqlite3_stmt* statement_;
};

}  // namespace

SqliteKeyValueStore::SqliteKeyValueStore(const std::string& path) : path_(path) {
  const auto folder = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);

  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw StorageError("cannot open the key-value store '" + path + "': " + message);
  }
  try {
    sqlite3_busy_timeout(db_, 5000);
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=NORMAL");
    Execute("CREATE TABLE IF NOT EXISTS entries (k BLOB NOT NULL PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    const auto prepare = [this](const char* sql, sqlite3_stmt** statement) {
      if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) != SQLITE_OK)
        throw StorageError(std::string("cannot prepare the key-value store: ") + sqlite3_errmsg(db_));
    };
    prepare("SELECT 1 FROM entries WHERE k = ?1", &has_);
    prepare("SELECT v FROM entries WHERE k = ?1", &get_);
    prepare("INSERT OR REPLACE INTO entries (k, v) VALUES (?1, ?2)", &put_);
    prepare("DELETE FROM entries", &reset_);
  } catch (...) {
    CloseLocked();
    throw;
  }
}

SqliteKeyValueStore::~SqliteKeyValueStore() { Close(); }

void SqliteKeyValueStore::Execute(const char* sql) const {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw StorageError("key-value store: " + message);
  }
}

void SqliteKeyValueStore::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void SqliteKeyValueStore::CloseLocked() noexcept {
  if (!db_) return;
  if (batch_depth_ > 0) {
    // Writes made inside an unfinished batch are kept, not dropped.
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    batch_depth_ = 0;
  }
  for (auto* statement : {has_, get_, put_, reset_}) sqlite3_finalize(statement);
  has_ = get_ = put_ = reset_ = nullptr;
  sqlite3_close(db_);
  db_ = nullptr;
}

bool SqliteKeyValueStore::IsValid() const {
  std::lock_guard lock(mutex_);
  return db_ != nullptr;
}

bool SqliteKeyValueStore::HasKey(ByteSpan key) const {
  std::lock_guard lock(mutex_);
  if (!db_) throw StorageError("the key-value store is closed");
  StatementUse use(has_);
  BindBlob(*use, 1, key);
  const int status = sqlite3_step(*use);
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  throw StorageError(std::string("key-value store read failed: ") + sqlite3_errmsg(db_));
}

Bytes SqliteKeyValueStore::Get(ByteSpan key) const {
  std::lock_guard lock(mutex_);
  if (!db_) throw StorageError("the key-value store is closed");
  StatementUse use(get_);
  BindBlob(*use, 1, key);
  const int status = sqlite3_step(*use);
  if (status == SQLITE_DONE) return {};
  if (status != SQLITE_ROW) throw StorageError(std::string("key-value store read failed: ") + sqlite3_errmsg(db_));
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(*use, 0));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(*use, 0));
  return data ? Bytes(data, data + size) : Bytes{};
}

bool SqliteKeyValueStore::Put(ByteSpan key, ByteSpan value) {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  StatementUse use(put_);
  if (BindBlob(*use, 1, key) != SQLITE_OK || BindBlob(*use, 2, value) != SQLITE_OK || sqlite3_step(*use) != SQLITE_DONE) {
    // Only the database's own message: keys and values may be secrets.
    Log::Warning(std::string("key-value store write failed: ") + sqlite3_errmsg(db_));
    return false;
  }
  return true;
}

void SqliteKeyValueStore::Reset() {
  std::lock_guard lock(mutex_);
  if (!db_) throw StorageError("the key-value store is closed");
  StatementUse use(reset_);
  if (sqlite3_step(*use) != SQLITE_DONE)
    throw StorageError(std::string("key-value store reset failed: ") + sqlite3_errmsg(db_));
}

void SqliteKeyValueStore::BeginBatch() {
  std::lock_guard lock(mutex_);
  if (!db_) throw StorageError("the key-value store is closed");
  if (batch_depth_ == 0) Execute("BEGIN IMMEDIATE");
  ++batch_depth_;
}

void SqliteKeyValueStore::EndBatch() {
  std::lock_guard lock(mutex_);
  if (!db_ || batch_depth_ == 0) return;
  if (--batch_depth_ > 0) return;
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    Log::Error(std::string("key-value store batch commit failed: ") + sqlite3_errmsg(db_));
}

}  // namespace engine
