#pragma once
// One load of a scene, as the scene loader reports it: shared by the loader and whoever asked for it,
// so either may let go first. It is never done in the call that asked for it.

#include <string>

namespace engine {

class SceneLoad {
 public:
  explicit SceneLoad(std::string path) : path_(std::move(path)) {}

  // The path as it was asked for.
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }
  [[nodiscard]] bool IsDone() const noexcept { return done_; }
  // 0 when asked for, rising towards 0.9 while it loads, 1 once done (also when it failed).
  [[nodiscard]] float Progress() const noexcept { return progress_; }
  [[nodiscard]] bool Failed() const noexcept { return !error_.empty(); }
  // Why it failed; empty when it succeeded or is not done.
  [[nodiscard]] const std::string& Error() const noexcept { return error_; }

 private:
  friend class SceneLoader;

  std::string path_;
  std::string error_;
  float progress_ = 0.0f;
  int frames_left_ = 0;  // scene-load phases it still spends loading before it is built
  int frames_total_ = 0;
  bool done_ = false;
};

}  // namespace engine
