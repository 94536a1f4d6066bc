#include "engine/storage/SqliteKeyValueStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "engine/Log.h"
#include "engine/storage/SqliteJournalCheck.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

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

bool IsBusy(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace

bool SqliteKeyValueStore::Outcome::Ok() const noexcept { return code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW; }

// ---------------------------------------------------------------- opening

SqliteKeyValueStore::SqliteKeyValueStore(const std::string& path, const std::string& fileLayer) : path_(path) {
  const auto folder = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  // Before SQLite reads the log, which it would cut short at damage without a word.
  if (const auto damage = FindWriteAheadLogDamage(path))
    throw StorageError("the key-value store '" + path + "' cannot be opened: " + *damage);
  try {
    Open(fileLayer);
  } catch (...) {
    CloseLocked();
    throw;
  }
}

void SqliteKeyValueStore::Open(const std::string& fileLayer) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path_.c_str(), &db_, flags, fileLayer.empty() ? nullptr : fileLayer.c_str()) != SQLITE_OK)
    throw OpenError("cannot be opened", {SQLITE_CANTOPEN, db_ ? sqlite3_errmsg(db_) : "out of memory"});
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, static_cast<int>(kBusyLimit.count()));
  // The busy handler does not cover every lock that opening meets (switching a new file to WAL
  // mode, another connection recovering the log), so opening retries those itself.
  const auto deadline = Clock::now() + kBusyLimit;
  RetryWhileBusy(deadline, "cannot be switched to WAL mode", [this] { return Run("PRAGMA journal_mode=WAL"); });
  RetryWhileBusy(deadline, "cannot have its sync mode set", [this] { return Run("PRAGMA synchronous=NORMAL"); });
  CheckIntegrity(deadline);
  PrepareSchema(deadline);
  const auto prepare = [this](const char* sql, sqlite3_stmt** statement) {
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) != SQLITE_OK)
      throw OpenError("cannot have its statements prepared", {sqlite3_errcode(db_), sqlite3_errmsg(db_)});
  };
  prepare("SELECT 1 FROM entries WHERE k = ?1", &has_);
  prepare("SELECT v FROM entries WHERE k = ?1", &get_);
  prepare("INSERT OR REPLACE INTO entries (k, v) VALUES (?1, ?2)", &put_);
  prepare("DELETE FROM entries WHERE k = ?1", &remove_);
  prepare("DELETE FROM entries", &reset_);
}

template <class Step>
void SqliteKeyValueStore::RetryWhileBusy(Clock::time_point deadline, const char* what, Step step) {
  for (auto pause = 1ms;; pause = std::min(pause * 2, 50ms)) {
    const Outcome outcome = step();
    if (outcome.Ok()) return;
    if (!IsBusy(outcome.code) || Clock::now() + pause > deadline) throw OpenError(what, outcome);
    std::this_thread::sleep_for(pause);
  }
}

// PRAGMA quick_check reads every page and checks the file's structure: the page tree and its
// links, cell sizes and bounds, key order, the free-page list, and that every page is used once.
// What it cannot see: a changed byte inside a stored key or value that leaves the structure
// intact (pages carry no checksums), which reads back as a changed entry; and a whole page
// replaced by an older copy of itself.
void SqliteKeyValueStore::CheckIntegrity(Clock::time_point deadline) {
  std::string verdict;
  RetryWhileBusy(deadline, "cannot be checked", [this, &verdict] {
    verdict.clear();
    sqlite3_stmt* statement = nullptr;
    Outcome outcome{sqlite3_prepare_v2(db_, "PRAGMA quick_check(3)", -1, &statement, nullptr), {}};
    while (outcome.Ok() && (outcome.code = sqlite3_step(statement)) == SQLITE_ROW) {
      const std::string line = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      if (line.starts_with("*** ")) continue;  // which database the lines below are about
      verdict += (verdict.empty() ? "" : "; ") + line;
    }
    if (!outcome.Ok()) outcome.message = sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    return outcome;
  });
  if (verdict != "ok") throw StorageError("the key-value store '" + path_ + "' is damaged: " + verdict);
}

// The schema's version is the file's user version (0 in a new file, and in files made before the
// schema had a version, which hold the same table). Each step brings a file one version further,
// all in one transaction, so that processes opening the file at once migrate it once.
void SqliteKeyValueStore::PrepareSchema(Clock::time_point deadline) {
  int found = 0;
  RetryWhileBusy(deadline, "cannot have its schema prepared", [this, &found] {
    Outcome outcome = Run("BEGIN IMMEDIATE");
    if (!outcome.Ok()) return outcome;
    sqlite3_stmt* statement = nullptr;
    outcome.code = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &statement, nullptr);
    if (outcome.Ok() && (outcome.code = sqlite3_step(statement)) == SQLITE_ROW) found = sqlite3_column_int(statement, 0);
    if (!outcome.Ok()) outcome.message = sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    if (outcome.Ok() && found < 1)
      outcome = Run("CREATE TABLE IF NOT EXISTS entries (k BLOB NOT NULL PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    // A later schema adds its step here: if (outcome.Ok() && found < 2) outcome = Run("...");
    if (outcome.Ok() && found < kSchemaVersion)
      outcome = Run(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    if (outcome.Ok() && found <= kSchemaVersion) outcome = Run("COMMIT");
    if (InTransaction()) Run("ROLLBACK");  // a step failed, or a newer schema stays as it is
    return outcome;
  });
  if (found > kSchemaVersion)
    throw StorageError("the key-value store '" + path_ + "' has schema version " + std::to_string(found) +
                       ", newer than this build's " + std::to_string(kSchemaVersion));
}

StorageError SqliteKeyValueStore::OpenError(const char* what, const Outcome& outcome) const {
  std::string why = outcome.message;
  const int primary = outcome.code & 0xFF;
  if (primary == SQLITE_NOTADB) why = "it is not a database, or its header is damaged (" + outcome.message + ")";
  if (primary == SQLITE_CORRUPT) why = "it is damaged or cut short (" + outcome.message + ")";
  if (IsBusy(outcome.code))
    why = "another connection held it for longer than " + std::to_string(kBusyLimit.count()) + " ms (" + outcome.message + ")";
  return StorageError("the key-value store '" + path_ + "' " + what + ": " + why);
}

std::string SqliteKeyValueStore::Described(const char* what) const {
  return "key-value store '" + path_ + "': " + what + ": " + sqlite3_errmsg(db_);
}

// ---------------------------------------------------------------- statements

SqliteKeyValueStore::Outcome SqliteKeyValueStore::Run(const char* sql) const {
  Outcome outcome{sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), {}};
  if (!outcome.Ok()) outcome.message = sqlite3_errmsg(db_);
  return outcome;
}

bool SqliteKeyValueStore::InTransaction() const noexcept { return db_ && sqlite3_get_autocommit(db_) == 0; }

std::string SqliteKeyValueStore::Name() const { return "key-value store '" + path_ + "'"; }

bool SqliteKeyValueStore::StepPut(ByteSpan key, ByteSpan value) {
  StatementUse use(put_);
  return BindBlob(*use, 1, key) == SQLITE_OK && BindBlob(*use, 2, value) == SQLITE_OK && sqlite3_step(*use) == SQLITE_DONE;
}

bool SqliteKeyValueStore::StepRemove(ByteSpan key) {
  StatementUse use(remove_);
  return BindBlob(*use, 1, key) == SQLITE_OK && sqlite3_step(*use) == SQLITE_DONE;
}

// ---------------------------------------------------------------- batches

void SqliteKeyValueStore::BeginBatch() {
  std::lock_guard lock(mutex_);
  if (!db_) throw StorageError(Name() + " is closed");
  batches_.Begin();
}

void SqliteKeyValueStore::CommitBatch() {
  std::lock_guard lock(mutex_);
  if (const auto writes = batches_.Commit(Name())) ApplyLocked(*writes);
}

void SqliteKeyValueStore::RollBackBatch() noexcept {
  std::lock_guard lock(mutex_);
  batches_.RollBack();
}

void SqliteKeyValueStore::CommitBatchWith(const LateWrites& late) {
  std::unique_lock lock(mutex_);
  if (batches_.OpenLevels() > 1) {
    // An inner batch joins the one around it: its late writes are recorded like its others.
    lock.unlock();
    KeyValueStore::CommitBatchWith(late);
    return;
  }
  if (const auto writes = batches_.Commit(Name())) ApplyLocked(*writes, &late);
}

void SqliteKeyValueStore::ApplyLocked(const BatchWrites::Committed& writes, const LateWrites* late) {
  if (writes.Empty() && !late) return;
  const auto failed = [this](const std::string& what) {
    const std::string message = sqlite3_errmsg(db_);
    if (InTransaction()) Run("ROLLBACK");
    return StorageError(Name() + ": the batch was rolled back and none of its writes were kept: " + what + ": " + message);
  };
  if (!db_) throw StorageError(Name() + ": the batch was rolled back and none of its writes were kept: the store is closed");
  if (!Run("BEGIN IMMEDIATE").Ok()) throw failed("it could not begin");
  if (writes.ResetsFirst()) {
    StatementUse use(reset_);
    if (sqlite3_step(*use) != SQLITE_DONE) throw failed("emptying the store failed");
  }
  bool ok = true;
  writes.ForEach([&](const BatchWrites::Record& record) {
    if (ok) ok = record.kind == BatchWrites::Kind::Put ? StepPut(record.Key(), record.Value()) : StepRemove(record.Key());
  });
  if (ok && late) {
    // Each late write is one statement of the transaction; after a refused one, none is made.
    class Statements final : public KeyValueWrites {
     public:
      Statements(SqliteKeyValueStore& store, bool& ok) : store_(store), ok_(ok) {}
      bool Put(ByteSpan key, ByteSpan value) override { return ok_ = ok_ && store_.StepPut(key, value); }
      bool Remove(ByteSpan key) override { return ok_ = ok_ && store_.StepRemove(key); }

     private:
      SqliteKeyValueStore& store_;
      bool& ok_;
    } statements(*this, ok);
    try {
      (*late)(statements);
    } catch (...) {
      if (InTransaction()) Run("ROLLBACK");
      throw;
    }
  }
  // Only the database's own message: keys and values may be secrets.
  if (!ok) throw failed("a write failed");
  if (!Run("COMMIT").Ok()) throw failed("the commit failed");
}

// ---------------------------------------------------------------- entries

bool SqliteKeyValueStore::IsValid() const {
  std::lock_guard lock(mutex_);
  return db_ != nullptr;
}

bool SqliteKeyValueStore::HasKey(ByteSpan key) const {
  std::lock_guard lock(mutex_);
  if (!db_) throw StorageError(Name() + " is closed");
  if (const auto mine = batches_.Find(key); mine.seen != BatchWrites::Seen::NotWritten) return mine.seen == BatchWrites::Seen::Written;
  StatementUse use(has_);
  BindBlob(*use, 1, key);
  const int status = sqlite3_step(*use);
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  throw StorageError(Described("read failed"));
}

Bytes SqliteKeyValueStore::Get(ByteSpan key) const {
  std::lock_guard lock(mutex_);
  if (!db_) throw StorageError(Name() + " is closed");
  if (const auto mine = batches_.Find(key); mine.seen != BatchWrites::Seen::NotWritten)
    return Bytes(mine.value.begin(), mine.value.end());
  StatementUse use(get_);
  BindBlob(*use, 1, key);
  const int status = sqlite3_step(*use);
  if (status == SQLITE_DONE) return {};
  if (status != SQLITE_ROW) throw StorageError(Described("read failed"));
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(*use, 0));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(*use, 0));
  return data ? Bytes(data, data + size) : Bytes{};
}

bool SqliteKeyValueStore::Put(ByteSpan key, ByteSpan value) {
  std::lock_guard lock(mutex_);
  if (!db_) {
    batches_.Refuse();
    return false;
  }
  if (batches_.Put(key, value)) return true;
  if (StepPut(key, value)) return true;
  // Only the database's own message: keys and values may be secrets.
  Log::Warning(Described("write failed"));
  return false;
}

bool SqliteKeyValueStore::Remove(ByteSpan key) {
  std::lock_guard lock(mutex_);
  if (!db_) {
    batches_.Refuse();
    return false;
  }
  if (batches_.Remove(key)) return true;
  if (StepRemove(key)) return true;
  Log::Warning(Described("removal failed"));
  return false;
}

void SqliteKeyValueStore::Reset() {
  std::lock_guard lock(mutex_);
  if (!db_) throw StorageError(Name() + " is closed");
  if (batches_.Reset()) return;
  StatementUse use(reset_);
  if (sqlite3_step(*use) != SQLITE_DONE) throw StorageError(Described("reset failed"));
}

// ---------------------------------------------------------------- closing

SqliteKeyValueStore::~SqliteKeyValueStore() { Close(); }

void SqliteKeyValueStore::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void SqliteKeyValueStore::CloseLocked() noexcept {
  if (!db_) return;
  // A batch still open was not committed, so it is not kept; its commit says so.
  batches_.LoseAll("the store was closed before the batch was committed");
  for (auto* statement : {has_, get_, put_, remove_, reset_}) sqlite3_finalize(statement);
  has_ = get_ = put_ = remove_ = reset_ = nullptr;
  sqlite3_close(db_);
  db_ = nullptr;
}

}  // namespace engine
