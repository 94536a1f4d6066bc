/*
 * Swaps the running scene for one made by a registered builder, one step per scene-load phase.
 * StartLoad() queues a load, Advance() counts down the frames of the front one, and Finish() then
 * builds the new roots before it destroys the old ones, so a failed build still has a scene to
 * fall back on. Register() and Finish() normalize paths the same way, which is what lets a request
 * find its builder.
 */
#include "engine/scene/SceneLoader.h"

#include <algorithm>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/assets/DataAssets.h"

namespace engine {

namespace {

// The progress a load reports while it loads: it rises towards 0.9 and stays below 1 until built.
constexpr float kLoadedShare = 0.9f;

bool Contains(const std::vector<Ref<Entity>>& entities, const Entity& entity) {
  return std::any_of(entities.begin(), entities.end(), [&](const Ref<Entity>& e) { return e.Lock().get() == &entity; });
}

}  // namespace

SceneLoader::SceneLoader(World& world) : world_(world) {
  pass_ = world_.AddPass(FramePhase::SceneLoads, [this] { Advance(); });
}

// The pass calls Advance() through this loader's pointer, so it must go when the loader does.
SceneLoader::~SceneLoader() { world_.RemovePass(pass_); }

SceneLoader& SceneLoader::Current() { return World::Current().Service<SceneLoader>(); }

void SceneLoader::Register(std::string_view path, Builder builder) {
  std::string key = DataAssets::NormalizePath(path);
  if (!builder) throw ArgumentNullError("The scene '" + key + "' cannot be registered without a builder.");
  builders_.insert_or_assign(std::move(key), std::move(builder));
}

bool SceneLoader::IsRegistered(std::string_view path) const {
  // A path that NormalizePath refuses can never have been registered, so the answer is false
  // rather than an error.
  try {
    return builders_.contains(DataAssets::NormalizePath(path));
  } catch (const ArgumentError&) {
    return false;
  }
}

std::shared_ptr<SceneLoad> SceneLoader::StartLoad(std::string_view path) {
  auto load = std::make_shared<SceneLoad>(std::string(path));
  load->frames_left_ = frames_per_load_;
  load->frames_total_ = frames_per_load_;
  queue_.push_back(load);
  return load;
}

bool SceneLoader::Withdraw(const std::shared_ptr<SceneLoad>& load) {
  const auto found = std::find(queue_.begin(), queue_.end(), load);
  // A load being built has already left the queue, so it is not found and cannot be withdrawn.
  if (!load || found == queue_.end()) return false;
  queue_.erase(found);
  load->error_ = "The load of the scene '" + load->Path() + "' was withdrawn before it was built.";
  load->progress_ = 1.0f;
  load->done_ = true;
  return true;
}

void SceneLoader::SetFramesPerLoad(int frames) {
  if (frames < 0)
    throw ArgumentOutOfRangeError("A scene load cannot take " + std::to_string(frames) + " frames: it takes 0 or more.");
  frames_per_load_ = frames;
}

void SceneLoader::KeepAcrossLoads(const Ref<Entity>& root) {
  const auto entity = root.Lock();
  if (!entity) throw ArgumentError("An empty or destroyed entity cannot be kept across scene loads.");
  if (entity->IsTemplate())
    throw ArgumentError("The template '" + entity->Name() + "' is not in a scene and cannot be kept across scene loads.");
  if (entity->Parent())
    throw ArgumentError("Only a root entity can be kept across scene loads; '" + entity->Path() + "' has a parent.");
  if (!Contains(kept_, *entity)) kept_.push_back(root);
}

bool SceneLoader::IsKeptAcrossLoads(const Ref<Entity>& entity) const {
  const auto e = entity.Lock();
  return e && Contains(kept_, *e);
}

void SceneLoader::Advance() {
  if (queue_.empty()) return;
  const auto load = queue_.front();
  if (load->frames_left_ > 0) {
    --load->frames_left_;
    const int loaded = load->frames_total_ - load->frames_left_;
    // With 3 frames in total the steps report 0.3, 0.6 and 0.9, and the fourth phase builds; with
    // 0 frames the first phase builds and this division is never reached.
    load->progress_ = kLoadedShare * static_cast<float>(loaded) / static_cast<float>(load->frames_total_);
    return;
  }
  // Off the queue before the builder runs: what it (or a destroy callback) asks for waits its turn.
  queue_.pop_front();
  // The failures Finish() handles come back as the load's error text, not as an exception, so the
  // load is marked done either way.
  Finish(load);
  load->progress_ = 1.0f;
  load->done_ = true;
}

void SceneLoader::Finish(const std::shared_ptr<SceneLoad>& load) {
  if (load->Path().empty()) {
    Fail(*load, "A scene could not be loaded: its path is empty.");
    return;
  }
  std::string key;
  try {
    key = DataAssets::NormalizePath(load->Path());
  } catch (const ArgumentError& refused) {
    Fail(*load, std::string("A scene could not be loaded: ") + refused.what());  // names the path, escaped
    return;
  }
  const auto found = builders_.find(key);
  if (found == builders_.end()) {
    Fail(*load, "The scene " + QuoteForLog(key) + " could not be loaded: no scene is registered under that path.");
    return;
  }
  const Builder builder = found->second;  // the builder may register scenes itself

  // Taken before the builder runs, so that roots it adds can be told from the old ones by
  // identity.
  const auto old_roots = world_.RootEntities();
  try {
    builder(world_);
  } catch (...) {
    // The running scene stays; only what the failed build made goes.
    for (const auto& root : world_.RootEntities())
      if (!Contains(old_roots, *root.Get())) world_.DestroyNow(root);
    Fail(*load, "The scene " + QuoteForLog(key) + " could not be loaded: its builder failed: " +
                    DescribeError(std::current_exception()));
    return;
  }

  kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [](const Ref<Entity>& e) { return !e; }), kept_.end());
  for (const auto& root : old_roots) {
    const auto entity = root.Lock();
    // The builder, or a destroy callback of an earlier root, may have destroyed this one or given
    // it a parent; an entity that now has a parent is no longer a root to replace.
    if (!entity || entity->Parent() || Contains(kept_, *entity)) continue;
    world_.DestroyNow(root);
  }
  // Set only on success, so after a failed load this still names the last scene built.
  loaded_path_ = std::move(key);
}

void SceneLoader::Fail(SceneLoad& load, std::string error) {
  Log::Error(error);
  load.error_ = std::move(error);
}

}  // namespace engine
