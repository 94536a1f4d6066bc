#pragma once
// The host's persistent store: one SQLite database file in WAL mode, one table of blob keys and
// blob values, prepared statements reused under one lock, so any thread may call at any time.
// Empty keys and values are stored as empty blobs, never as NULL.
//
// Opening checks the file: a file that is not a database, is cut short or damaged, holds a
// damaged write-ahead log, or has a schema newer than this build's is refused with a
// StorageError naming it. Several processes may open one file at once.
//
// Batches: one transaction holds the writes of every thread's open batch. A thread's outermost
// batch end commits it (and opens a new one for the batches still open); a failed commit is
// rolled back and reported to the ends of every batch that was open meanwhile. A write made
// outside any batch while another thread's batch is open commits what that batch wrote so far
// first, so the write is kept (or refused) at once, as writes outside batches always are.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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
  // Ends any open batch and closes the database.
  ~SqliteKeyValueStore() override;

  [[nodiscard]] const std::string& Path() const noexcept { return path_; }

  [[nodiscard]] bool IsValid() const override;
  [[nodiscard]] bool HasKey(ByteSpan key) const override;
  // Raises StorageError when the database cannot be read, so a failure never looks like a
  // missing entry.
  [[nodiscard]] Bytes Get(ByteSpan key) const override;
  // False (and a warning in the log) when the database refuses the write.
  bool Put(ByteSpan key, ByteSpan value) override;
  void Reset() override;

  void BeginBatch() override;
  void EndBatch() override;

  // Closes at once, committing what open batches wrote; later calls find the store not valid
  // (reads raise, writes return false), and the ends of batches that were open report whether
  // that last commit kept their writes.
  void Close();

 private:
  using Clock = std::chrono::steady_clock;
  // What one SQLite call came to: its result code and, on failure, its message.
  struct Outcome {
    int code = 0;
    std::string message;
    [[nodiscard]] bool Ok() const noexcept;
  };
  // The batches one thread has open.
  struct ThreadBatch {
    int depth = 0;
    bool refused = false;           // a write inside it was refused
    std::uint64_t lost_before = 0;  // lost_transactions_ when it began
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
  // Commits the open transaction; a failure rolls it back and counts it as lost. The message
  // of the failure, or empty.
  std::string CommitLocked();
  // Opens the transaction again while batches are open; when that fails, their later writes are
  // kept one by one and the batches report that they were not kept together.
  void ResumeTransactionLocked();
  // Runs one write under the batch rules above; `write` returns whether it succeeded.
  template <class Write>
  bool WriteLocked(Write write);
  void CloseLocked() noexcept;

  std::string path_;
  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* has_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* reset_ = nullptr;
  std::map<std::thread::id, ThreadBatch> batches_;
  std::uint64_t lost_transactions_ = 0;
};

}  // namespace engine
