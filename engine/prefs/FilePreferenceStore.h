#pragma once
// Preferences kept in one file under a data folder.
//
// Every change is saved at once, by atomic replacement (FileSystem::WriteWholeFile): the whole
// store goes to a file beside the real one under a name of this save's own, is flushed to the disk
// and then renamed over it, so a crash, a full disk or a second store saving at the same time
// leaves either the old file or a new one whole, never a torn one. A save that fails is logged as
// an error and the values stay in memory; the next change saves them all again. One whose file is
// in place but whose folder could not be flushed is reported failed too, and not undone.
//
// A damaged file (truncated, edited by hand) loses no more than it must: every entry that reads as
// an integer is kept, and those that do not are left out with one warning, which names the first
// three (keys and texts quoted short and escaped) and counts the rest. The first save that gets
// through keeps the damaged file beside the new one (preferences.json.damaged, or .damaged.2,
// .damaged.3, ... when that name is taken), so a person can still recover what was in it. A save
// that fails leaves the damaged file where it was: there is a preferences.json after every save.
// Something other than a regular file in its place (a FIFO, a device) is damage too, never read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/io/FileSystem.h"
#include "engine/prefs/PreferenceStore.h"

namespace engine {

class FilePreferenceStore final : public MemoryPreferenceStore {
 public:
  static constexpr std::string_view kFileName = "preferences.json";
  static constexpr std::string_view kDamagedSuffix = ".damaged";

  // Loads `folder`/preferences.json when it exists. The folder is made at the first save. Saves
  // go through `files`, which must outlive the store.
  explicit FilePreferenceStore(std::filesystem::path folder, const FileSystem& files = FileSystem::Local());

  [[nodiscard]] const std::filesystem::path& FilePath() const noexcept { return file_; }
  [[nodiscard]] const std::filesystem::path& Folder() const noexcept { return folder_; }
  // Whether the last save reached the disk (true before any save).
  [[nodiscard]] bool LastSaveSucceeded() const noexcept { return last_save_ok_; }
  // Why the last save failed; empty when it succeeded.
  [[nodiscard]] const std::string& LastSaveError() const noexcept { return last_save_error_; }
  // The integer under `key` as the file on disk holds it (what the last load or successful save left
  // there), which differs from ReadInt after a failed save.
  [[nodiscard]] std::optional<int> SavedInt(std::string_view key) const;
  // Where the damaged file was set aside; empty when nothing was.
  [[nodiscard]] const std::filesystem::path& SetAsidePath() const noexcept { return set_aside_; }

 private:
  void OnChanged() override;
  void Load();
  [[nodiscard]] std::filesystem::path FreeAsideName() const;
  // Copies the damaged file's bytes to `aside`, a name no file had (made new, so one made there
  // meanwhile is not written over); `copied` names it once this save made it.
  void CopyDamaged(const std::filesystem::path& aside, std::filesystem::path& copied) const;
  // Puts a damaged file that a failed save moved aside back in its place.
  void PutBack(const std::filesystem::path& moved);

  const FileSystem* files_;
  std::filesystem::path folder_;
  std::filesystem::path file_;
  IntMap on_disk_;
  bool damaged_ = false;  // the file on disk is damaged and not yet set aside
  std::optional<std::string> damaged_bytes_;  // its bytes, when it could be read
  std::filesystem::path set_aside_;
  bool last_save_ok_ = true;
  std::string last_save_error_;
};

}  // namespace engine
