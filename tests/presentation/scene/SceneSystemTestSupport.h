#pragma once
// Scene objects that journal every hook, engine scenes whose building and destruction are journaled,
// and a fixture that steps a scene system through the real frame loop and the real scene loader:
// a kept director calls SceneUpdate in its per-frame callback and SceneLateUpdate in its late one.
// Every journal line starts with the number of the frame (and so of the SceneUpdate) it came from.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/World.h"
#include "engine/WorldTestSupport.h"
#include "engine/scene/SceneLoader.h"
#include "presentation/scene/SceneObject.h"
#include "presentation/scene/SceneSystem.h"
#include "presentation/ui/UiSystemTestSupport.h"

namespace vemlo::testing {

// What the scene objects of a test do; the scene system makes them with their default constructor.
struct SceneScript {
  engine::testing::Journal* journal = nullptr;
  int initialize_steps = 0;        // yields of SceneInitializeAsync
  int after_initialize_steps = 0;  // yields of SceneAfterInitializeAsync
  std::string throws_in;           // "<scene>.<hook>" that throws after journaling
  std::map<std::string, std::function<void()>> on;  // "<scene>.<hook>" -> an action run in it
  std::map<std::string, int> made;                  // scene name -> objects made

  static SceneScript& Current() {
    static SceneScript script;
    return script;
  }
};

template <const char* Name, const char* Path>
class JournalScene : public SceneObject {
 public:
  JournalScene() { ++SceneScript::Current().made[Name]; }

  void SceneInitialize() override {
    SceneObject::SceneInitialize();
    Hook("SceneInitialize");
  }
  engine::Routine SceneInitializeAsync() override {
    return Steps("SceneInitializeAsync", SceneScript::Current().initialize_steps);
  }
  void SceneAfterInitialize() override {
    SceneObject::SceneAfterInitialize();
    Hook("SceneAfterInitialize");
  }
  engine::Routine SceneAfterInitializeAsync() override {
    return Steps("SceneAfterInitializeAsync", SceneScript::Current().after_initialize_steps);
  }
  void SceneFinalize() override {
    SceneObject::SceneFinalize();
    Hook("SceneFinalize");
  }
  void SceneUpdate() override {
    SceneObject::SceneUpdate();
    Hook("SceneUpdate");
  }
  void SceneLateUpdate() override {
    SceneObject::SceneLateUpdate();
    Hook("SceneLateUpdate");
  }
  void OnFinishInitialization() override {
    SceneObject::OnFinishInitialization();
    Hook("OnFinishInitialization");
  }
  void OnFinishFinalization() override {
    SceneObject::OnFinishFinalization();
    Hook("OnFinishFinalization");
  }
  void OnFinishTransition() override {
    SceneObject::OnFinishTransition();
    Hook("OnFinishTransition");
  }
  [[nodiscard]] std::string GetScenePath() const override {
    const_cast<JournalScene*>(this)->Hook("GetScenePath");
    return Path;
  }

 private:
  void Hook(const std::string& hook) {
    auto& script = SceneScript::Current();
    const std::string key = std::string(Name) + "." + hook;
    if (script.journal) script.journal->Add(key);
    if (const auto action = script.on.find(key); action != script.on.end()) action->second();
    if (script.throws_in == key) throw std::runtime_error(key + " failed");
  }
  engine::Routine Steps(std::string routine, int steps) {
    Hook(routine);
    for (int k = 1; k <= steps; ++k) {
      co_yield nullptr;
      Hook(routine + "#" + std::to_string(k));
    }
  }
};

inline constexpr char kTitle[] = "Title";
inline constexpr char kTitlePath[] = "scenes/title";
inline constexpr char kStage[] = "Stage";
inline constexpr char kStagePath[] = "scenes/stage";
inline constexpr char kLost[] = "Lost";
inline constexpr char kLostPath[] = "scenes/lost";  // never registered
using TitleScene = JournalScene<kTitle, kTitlePath>;
using StageScene = JournalScene<kStage, kStagePath>;
using LostScene = JournalScene<kLost, kLostPath>;

// Journals "<scene> built" when created by a scene's builder and "<scene> destroyed" when it goes.
class SceneMarker : public engine::Component {
 public:
  SceneMarker(engine::testing::Journal& journal, std::string scene) : journal_(journal), scene_(std::move(scene)) {}

 protected:
  void OnCreated() override { journal_.Add(scene_ + " built"); }
  void OnDestroyed() override { journal_.Add(scene_ + " destroyed"); }

 private:
  engine::testing::Journal& journal_;
  std::string scene_;
};

// Steps the scene system once per frame; stops quietly once the system is gone.
class SceneDriver : public engine::Component {
 public:
  engine::Ref<SceneSystem> system;

 protected:
  void OnFrame() override {
    if (system) system->SceneUpdate();
  }
  void OnLateFrame() override {
    if (system) system->SceneLateUpdate();
  }
};

class SceneSystemTest : public ::testing::Test {
 protected:
  SceneSystemTest() : log(engine::Log::Capture()), loader(world.Service<engine::SceneLoader>()) {
    SceneSystem::ResetForTests();
    SceneScript::Current() = SceneScript{};
    SceneScript::Current().journal = &journal;
    for (const auto& [name, path] : {std::pair{"title", kTitlePath}, std::pair{"stage", kStagePath}}) {
      loader.Register(path, [this, scene = std::string(name)](engine::World& w) {
        w.CreateEntity(scene + "Root")->Add<SceneMarker>(journal, scene);
      });
    }
    director = world.CreateEntity("Director");
    loader.KeepAcrossLoads(director);
    system = director->Add<SceneSystem>();
    system->SceneInitialize();
    director->Add<SceneDriver>()->system = system;
  }
  ~SceneSystemTest() override {
    SceneSystem::ResetForTests();
    SceneScript::Current() = SceneScript{};
    engine::Log::Reset();
  }

  // One frame of the real loop; its journal lines are numbered with it.
  void Frame() {
    ++frame;
    journal.Add("#" + std::to_string(frame));
    world.Step(1.0f / 60.0f);
  }
  // Frames until no transition runs (at most `limit`).
  void FramesUntilIdle(int limit = 30) {
    for (int i = 0; i < limit; ++i) {
      Frame();
      if (!system->IsTransitionRunning()) return;
    }
    ADD_FAILURE() << "the transition did not end within " << limit << " frames";
  }
  // The journal with each line prefixed by its frame ("3 Stage.SceneInitialize"), then cleared.
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    int current = 0;
    for (const auto& line : journal.lines) {
      if (line.front() == '#') {
        current = std::stoi(line.substr(1));
        continue;
      }
      lines.push_back(std::to_string(current) + " " + line);
    }
    journal.Clear();
    return lines;
  }
  void JournalEvents() {
    system->AddOnTransitionStart([this] { journal.Add("event.Start"); });
    system->AddOnTransitionInterval([this] { journal.Add("event.Interval"); });
    system->AddOnTransitionEnd([this] { journal.Add("event.End"); });
  }

  std::shared_ptr<engine::CapturingLogSink> log;
  engine::testing::Journal journal;
  engine::World world;
  engine::SceneLoader& loader;
  engine::Ref<engine::Entity> director;
  engine::Ref<SceneSystem> system;
  int frame = 0;
};

}  // namespace vemlo::testing
