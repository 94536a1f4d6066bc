#pragma once
// A fresh folder under the system's temporary folder for one benchmark's files, removed with it.

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace vemlo::bench {

class ScratchFolder {
 public:
  // `label` names the benchmark in the folder's name, so a folder left by a killed run is known.
  explicit ScratchFolder(std::string_view label)
      : path_(std::filesystem::temp_directory_path() /
              ("vemlo-bench-" + std::string(label) + "-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const noexcept { return path_; }
  // A path inside the folder; `name` may hold folder parts.
  [[nodiscard]] std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace vemlo::bench
