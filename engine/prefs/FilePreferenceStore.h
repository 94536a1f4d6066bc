#pragma once
// Preferences kept in one file under a data folder.
//
// Every change is saved at once, by atomic replacement: the whole store goes to a temporary file
// beside the real one, is flushed to the disk and then renamed over it, so a crash or a full disk
// leaves either the old file or the new one, never a torn one. A save that fails is logged as an
// error and the values stay in memory; the next change saves them all again. A file that cannot be
// read as a store (damaged, truncated, edited by hand) reads as empty, with a warning, and is
// replaced at the next change.

#include <filesystem>
#include <string_view>

#include "engine/io/FileSystem.h"
#include "engine/prefs/PreferenceStore.h"

namespace engine {

class FilePreferenceStore final : public MemoryPreferenceStore {
 public:
  static constexpr std::string_view kFileName = "preferences.json";

  // Loads `folder`/preferences.json when it exists. The folder is made at the first save. Saves
  // go through `files`, which must outlive the store.
  explicit FilePreferenceStore(std::filesystem::path folder, const FileSystem& files = FileSystem::Local());

  [[nodiscard]] const std::filesystem::path& FilePath() const noexcept { return file_; }
  // Whether the last save reached the disk (true before any save).
  [[nodiscard]] bool LastSaveSucceeded() const noexcept { return last_save_ok_; }

 private:
  void OnChanged() override;
  void Load();

  const FileSystem* files_;
  std::filesystem::path folder_;
  std::filesystem::path file_;
  bool last_save_ok_ = true;
};

}  // namespace engine
