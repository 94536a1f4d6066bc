#pragma once
// The engine's scenes: builders registered under logical paths, and loads that replace the running
// scene with the one a builder makes, some frames after they are asked for.
//
// A scene is the root entities its builder creates. Paths follow the data assets' rules (relative,
// '/'-separated, no empty, "." or ".." segments: DataAssets::NormalizePath), so "scenes/title" and
// "scenes/title.json" name one scene.
//
// A load replaces the running scene: there is only the single mode. Loads run one at a time in the
// order asked for. The one at the head of the queue spends FramesPerLoad() frames loading (one step
// per frame's scene-load phase, its progress rising towards 0.9); in the scene-load phase after that
//   1. the builder makes the new scene's roots: their components' creation hooks run now, and their
//      first-frame callbacks in this same frame, as for every component that was there before it;
//   2. every root of the old scene that is not kept across loads is destroyed, with its disable and
//      destroy callbacks;
//   3. the load is done, progress 1.
// The next load in the queue starts its steps in the next frame.
//
// A path that is empty, refused or not registered, or a builder that throws, fails the load: an
// error naming the path goes to the engine log, whatever the builder made is destroyed, the running
// scene stays, and the load is done with its error text.
//
// A load that is not done yet can be withdrawn: it leaves the queue, builds and destroys nothing,
// and is done with an error that says so (not logged: it was asked for); the next load takes its
// turn.
//
// Main thread only.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Entity.h"
#include "engine/World.h"
#include "engine/scene/SceneLoad.h"

namespace engine {

class SceneLoader {
 public:
  // Makes a scene's root entities in the world it is given.
  using Builder = std::function<void(World& world)>;

  explicit SceneLoader(World& world);
  ~SceneLoader();
  SceneLoader(const SceneLoader&) = delete;
  SceneLoader& operator=(const SceneLoader&) = delete;

  // The loader of the current world.
  [[nodiscard]] static SceneLoader& Current();

  // Registers (or replaces) the scene at `path`. A refused path is an ArgumentError, an empty
  // builder an ArgumentNullError.
  void Register(std::string_view path, Builder builder);
  [[nodiscard]] bool IsRegistered(std::string_view path) const;

  // Asks for the scene at `path` to replace the running one (see above). Never throws for a bad
  // path: the load fails in its turn instead.
  std::shared_ptr<SceneLoad> StartLoad(std::string_view path);
  // Withdraws `load` while it waits or loads (see above); false, changing nothing, for a load that
  // is done, being built, or not this loader's.
  bool Withdraw(const std::shared_ptr<SceneLoad>& load);

  // The frames a load spends loading before it is built; applies to loads asked for afterwards.
  // Negative is an ArgumentOutOfRangeError.
  [[nodiscard]] int FramesPerLoad() const noexcept { return frames_per_load_; }
  void SetFramesPerLoad(int frames);

  // Spares a root entity from the loads that replace its scene, while it stays a root. An empty or
  // dead handle, a template, or an entity with a parent is an ArgumentError.
  void KeepAcrossLoads(const Ref<Entity>& root);
  [[nodiscard]] bool IsKeptAcrossLoads(const Ref<Entity>& entity) const;

  // The path of the scene that the last successful load built; empty before the first one.
  [[nodiscard]] const std::string& LoadedPath() const noexcept { return loaded_path_; }
  // Loads asked for and not done yet.
  [[nodiscard]] std::size_t PendingLoads() const noexcept { return queue_.size(); }
  // The load at the head of the queue (the one loading now), or null.
  [[nodiscard]] std::shared_ptr<const SceneLoad> LoadUnderWay() const {
    return queue_.empty() ? nullptr : queue_.front();
  }

 private:
  // The scene-load phase: one step of the load at the head of the queue.
  void Advance();
  void Finish(const std::shared_ptr<SceneLoad>& load);
  // Writes `error` to the engine log and makes it the load's error.
  static void Fail(SceneLoad& load, std::string error);

  World& world_;
  World::PassId pass_ = 0;
  std::unordered_map<std::string, Builder> builders_;
  std::deque<std::shared_ptr<SceneLoad>> queue_;
  std::vector<Ref<Entity>> kept_;
  std::string loaded_path_;
  int frames_per_load_ = 0;
};

}  // namespace engine
