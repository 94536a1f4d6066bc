#pragma once
// Internal: the steps that putting a finished file in place shares between a held file's move and
// ReplaceFileAtomically, on the local file system.

#include <optional>
#include <string>
#include <sys/types.h>

namespace engine::internal {

// Renames `source` (open as `fd`) over `destination`; across file systems, copies it from `fd`
// into a new file beside the destination, flushes that to disk, renames it over the destination
// and removes `source`. With `mode` the result gets those permissions (the source gets its own
// back when the rename fails); without, a copy keeps the source's. IoError, with the destination
// left as it was, on any failure.
void PutInPlace(int fd, const std::string& source, const std::string& destination, std::optional<mode_t> mode);

// fsync of a folder, so that a rename into it survives a power loss. A folder that cannot be
// opened for this, or a file system that cannot flush folders, is let be; any other failure is an
// IoError.
void FlushFolderAt(const std::string& folder);

// The permissions a new file gets by default: 0644 less the process's umask.
[[nodiscard]] mode_t NewFileMode();

}  // namespace engine::internal
