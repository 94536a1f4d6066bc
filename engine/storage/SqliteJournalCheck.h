#pragma once
// A look at the write-ahead log beside an SQLite database before SQLite itself reads it.
//
// SQLite takes the log up to the first frame whose checksum fails (or whose salts differ from the
// log header's) and silently drops everything after it, so one damaged byte loses every later
// commit. A frame that fails while a later commit frame of the same log still checks out against
// the checksums as they were written is therefore damage, not a write that a crash cut short, and
// is reported. What cannot be told apart: damage in the log's last transaction (no commit follows
// it to show that it had been written whole), which is lost as after a crash.

#include <optional>
#include <string>

namespace engine {

// What is wrong with the log of the database at `databasePath` (its "-wal" file), or none when the
// log is whole, absent, or ends in a write that a crash cut short.
[[nodiscard]] std::optional<std::string> FindWriteAheadLogDamage(const std::string& databasePath);

}  // namespace engine
