#pragma once
// The host's persistent store: one SQLite database file in WAL mode, one table of blob keys and
// blob values, prepared statements reused under one lock, so any thread may call at any time.
// Empty keys and values are stored as empty blobs, never as NULL.
//
// Opening checks the file: a file that is not a database, is cut short or damaged, holds a
// damaged write-ahead log, or has a schema newer than this build's is refused with a
// StorageError naming it. Several processes may open one file at once.
//
// Batches follow KeyValueStore's rule: a thread's batch is held in memory, apart from every other
// thread's, and its commit applies it in one SQLite transaction (BEGIN IMMEDIATE ... COMMIT), so
// other connections and processes see all of it or none. A commit that fails is rolled back and
// raises. Closing drops the batches still open; their commits raise.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/storage/BatchWrites.h"
#include "engine/storage/KeyValueStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class SqliteKeyValueStore final : public KeyValueStore {
 public:
  // The schema this build writes. A file of an older one is brought up to it when opened; a file
  // of a newer one is refused.
  static constexpr int kSchemaVersion = 1;
  // How long opening waits for other connections that hold the file (other processes opening it
  // at the same moment), and how long a write waits for a lock.
  static constexpr std::chrono::milliseconds kBusyLimit{5000};

  // Opens the database file, creating it (and its folder) when missing, and checks it. Raises
  // StorageError naming the file. `fileLayer` names a registered SQLite file layer (VFS) to use
  // in place of the default one (fault-injection tests).
  explicit SqliteKeyValueStore(const std::string& path, const std::string& fileLayer = {});
  // Drops any open batch and closes the database.
  ~SqliteKeyValueStore() override;

  [[nodiscard]] const std::string& Path() const noexcept { return path_; }

  [[nodiscard]] bool IsValid() const override;
  [[nodiscard]] bool HasKey(ByteSpan key) const override;
  // Raises StorageError when the database cannot be read, so a failure never looks like a
  // missing entry.
  [[nodiscard]] Bytes Get(ByteSpan key) const override;
  // False (and a warning in the log) when the database refuses the write, or the store is closed.
  bool Put(ByteSpan key, ByteSpan value) override;
  bool Remove(ByteSpan key) override;
  void Reset() override;

  void BeginBatch() override;
  void CommitBatch() override;
  void RollBackBatch() noexcept override;
  // Late writes join the batch's transaction as its statements run, without a copy in memory.
  void CommitBatchWith(const LateWrites& late) override;

  // Closes at once; later calls find the store not valid (reads raise, writes return false), and
  // batches that were open are dropped: their commits raise.
  void Close();

 private:
  using Clock = std::chrono::steady_clock;
  // What one SQLite call came to: its result code and, on failure, its message.
  struct Outcome {
    int code = 0;
    std::string message;
    [[nodiscard]] bool Ok() const noexcept;
  };
  void Open(const std::string& fileLayer);
  void CheckIntegrity(Clock::time_point deadline);
  void PrepareSchema(Clock::time_point deadline);
  // Runs `step` again while the file is locked by another connection, until `deadline`.
  template <class Step>
  void RetryWhileBusy(Clock::time_point deadline, const char* what, Step step);
  [[nodiscard]] StorageError OpenError(const char* what, const Outcome& outcome) const;
  [[nodiscard]] std::string Described(const char* what) const;

  Outcome Run(const char* sql) const;
  [[nodiscard]] bool InTransaction() const noexcept;
  // One statement on one entry; false when SQLite refused it.
  bool StepPut(ByteSpan key, ByteSpan value);
  bool StepRemove(ByteSpan key);
  // Applies a committed batch, then the late writes if any, in one transaction; StorageError (and
  // nothing applied) when it fails, and an error of `late` goes on after the rollback.
  void ApplyLocked(const BatchWrites::Committed& writes, const LateWrites* late = nullptr);
  [[nodiscard]] std::string Name() const;
  void CloseLocked() noexcept;

  std::string path_;
  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* has_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* reset_ = nullptr;
  BatchWrites batches_;
};

}  // namespace engine
