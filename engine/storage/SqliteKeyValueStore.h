#pragma once
// The host's persistent store: one SQLite database file in WAL mode, one table of blob keys and
// blob values, prepared statements reused under one lock, so any thread may call at any time.
// Empty keys and values are stored as empty blobs, never as NULL.

#include <mutex>
#include <string>

#include "engine/io/IoErrors.h"
#include "engine/storage/KeyValueStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

// The database could not be opened or read.
class StorageError : public IoError {
 public:
  explicit StorageError(const std::string& what) : IoError(what) {}
};

class SqliteKeyValueStore final : public KeyValueStore {
 public:
  // Opens the database file, creating it (and its folder) when missing. Raises StorageError.
  explicit SqliteKeyValueStore(const std::string& path);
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

  // One transaction spans the outermost batch, whichever threads write inside it.
  void BeginBatch() override;
  void EndBatch() override;

  // Closes at once; later calls find the store not valid (reads raise, writes return false).
  void Close();

 private:

  void Execute(const char* sql) const;
  void CloseLocked() noexcept;

  std::string path_;
  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* has_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* reset_ = nullptr;
  int batch_depth_ = 0;
};

}  // namespace engine
