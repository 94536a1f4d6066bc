#pragma once
// A folder made for one run of a program, for its scratch files: made fresh (a new name no other
// run has, owner-only) below a parent folder, and removed with everything in it when the
// RunFolder goes. Two runs at once, of one program or of two, never share a scratch file.
//
// The parent is the system's temporary folder (TMPDIR, else /tmp) unless one is given; a parent
// that is missing is made. A run that is killed leaves its folder behind, named for the program
// ("<label>-XXXXXX") so that it can be told whose it is.

#include <string>
#include <string_view>

namespace vemlo::tools {

class RunFolder {
 public:
  // Raises engine::IoError when the folder cannot be made.
  explicit RunFolder(std::string_view label, const std::string& parent = "");
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  [[nodiscard]] const std::string& Path() const noexcept { return path_; }
  // A path inside the folder.
  [[nodiscard]] std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// The downloads' partial files go to `folder` (a run's own) for as long as this lives; the folder
// they went to before is put back at the end.
class ScopedPartialFolder {
 public:
  explicit ScopedPartialFolder(const std::string& folder);
  ~ScopedPartialFolder();
  ScopedPartialFolder(const ScopedPartialFolder&) = delete;
  ScopedPartialFolder& operator=(const ScopedPartialFolder&) = delete;

 private:
  std::string previous_;
};

}  // namespace vemlo::tools
