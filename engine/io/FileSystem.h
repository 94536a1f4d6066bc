#pragma once
// The file operations that stream users, durable saves and downloads go through: opening a
// stream, holding a file for one writer, making folders, putting a finished file in place and
// making that durable. Code takes a FileSystem (Local() by default) so that a test can hand in a
// double that fails any one call.

#include <memory>
#include <string>

#include "engine/io/Bytes.h"
#include "engine/io/FileStream.h"
#include "engine/io/HeldFile.h"

namespace engine {

// How FileSystem::WriteWholeFile writes.
struct WholeFileWrite {
  // The file is made owner-only (0600) from the moment it exists, never narrowed later; else it
  // gets 0644 less the process's umask.
  bool ownerOnly = false;
  // Flushed to disk before the rename and its folder after. Without, both are left to one flush of
  // the whole file system that the caller makes after many files (see the master-data tree).
  bool flushed = true;
};

class FileSystem {
 public:
  FileSystem() = default;
  virtual ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // A stream over the file at `path`, as FileStream opens it: FileNotFoundError when a mode that
  // needs an existing file finds none, IoError for any other failure.
  [[nodiscard]] virtual std::unique_ptr<Stream> OpenStream(const std::string& path, FileMode mode, OpenFor access) const;
  // A file of content opened for reading, regular files only and without waiting, as
  // FileStream::OpenContent opens it: FileNotFoundError when nothing is there, IoError when it is
  // no regular file or cannot be opened.
  [[nodiscard]] virtual std::unique_ptr<Stream> OpenContent(const std::string& path) const;
  // Puts the file `from` in the place of `to` in one step (a rename in one folder), so that a
  // crash leaves one of the two whole. IoError naming both paths when it cannot.
  virtual void Replace(const std::string& from, const std::string& to) const;
  // Waits until the names in `folder` (a rename into it) are on the storage device. A folder that
  // cannot be opened for this, or a file system that cannot flush folders, is let be; any other
  // failure is an IoError.
  virtual void FlushFolder(const std::string& folder) const;

  // Writes `bytes` as the file at `path`, whole or not at all: into a new file beside it, flushed
  // to disk, put in place with Replace, and its folder flushed. The file beside has a name of its
  // own per write (this process, a count and a random part) and is made new (O_EXCL), so two
  // writes at once, here or in two processes, never share one, and a leftover of another run is
  // neither written through nor removed. A failure before the file is in place leaves what was at
  // `path` and removes the file beside; every failure is an IoError naming `path`, a
  // NotDurableError when only the folder's flush failed (the file is in place). Does not make
  // missing folders.
  void WriteWholeFile(const std::string& path, ByteSpan bytes, WholeFileWrite how = {}) const;
  // The name a write's file beside `path` gets (see WriteWholeFile), unique to this call: the
  // file's name (cut short when the two would pass the longest name a folder takes) and a suffix.
  [[nodiscard]] static std::string ScratchNameBeside(const std::string& path);

  // The file at `path` held for this writer alone (see HeldFile); made owner-only when missing.
  // None while another holder has it. IoError when the path is a link, a folder or cannot be
  // opened; a name that keeps changing under the opening is such an error too.
  [[nodiscard]] virtual std::unique_ptr<HeldFile> OpenHeld(const std::string& path) const;
  // Makes a folder only this user can use (see EnsurePrivateFolder), or checks the one there.
  virtual void MakePrivateFolder(const std::string& folder) const;
  // Makes a folder with any missing parents; nothing when it exists. IoError when it cannot.
  virtual void MakeFolders(const std::string& folder) const;
  // Removes the file at `path`; nothing when there is none. IoError when it cannot.
  virtual void RemoveFile(const std::string& path) const;

  // The local file system.
  [[nodiscard]] static const FileSystem& Local();
};

}  // namespace engine
