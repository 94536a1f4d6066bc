#pragma once
// A file that one writer holds for as long as it works on it (a download's partial file): opened
// for reading and writing without following a symbolic link at its name, made owner-only when it
// is missing, and locked, so that every other opening through FileSystem::OpenHeld, in this
// process or another, is refused until it is closed. Closing it (Dispose, or dropping it) lets
// the lock go.
//
// The lock belongs to the file, not to its name: someone who does not ask for the lock may still
// remove or replace the name. So a holder removes or moves only while the path still names its
// own file (IsAtPath), and RemoveFromPath and MoveOver check that themselves.

#include <string>

#include "engine/io/Stream.h"

namespace engine {

class HeldFile : public Stream {
 public:
  // Where the file is: the path it was opened at, or the destination it was moved over.
  [[nodiscard]] virtual const std::string& Path() const = 0;
  // Whether the opening made the file (nothing was at the path before).
  [[nodiscard]] virtual bool WasCreated() const = 0;
  // Starts putting what was written so far on the storage device, without waiting for it, so
  // that a later FlushToDisk has little left to wait for. Only a hint: nothing is promised.
  virtual void StartFlushToDisk() = 0;
  // Whether the path still names this very file (same device and file number).
  [[nodiscard]] virtual bool IsAtPath() const = 0;
  // Removes the file's name while it still names this file; nothing otherwise.
  virtual void RemoveFromPath() = 0;
  // Puts this file in the place of `destination` in one step (a rename; across file systems a
  // copy beside the destination, flushed and renamed over it), so a reader sees the old file or
  // this one, never a mix. The destination's folder must exist. The result keeps the permissions
  // of the file it replaces, or gets 0644 less the process's umask when there was none. IoError,
  // with the destination left as it was, when the path no longer names this file or the move
  // fails. Flushing is the caller's: this file before (FlushToDisk), the destination's folder after
  // (FileSystem::FlushFolder), so that a power loss cannot leave an empty destination.
  virtual void MoveOver(const std::string& destination) = 0;
};

}  // namespace engine
