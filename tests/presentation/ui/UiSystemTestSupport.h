#pragma once
// Screens that journal every hook, a scripted in/out effect, and a fixture with a UI system on an
// entity, so tests can read what each UI update did.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/World.h"
#include "engine/WorldTestSupport.h"
#include "presentation/ui/UiObject.h"
#include "presentation/ui/UiSystem.h"

namespace vemlo::testing {

using engine::testing::Journal;

// A screen that journals "<name>.<hook>". Its three routines can be made to take steps (each step
// journals "<name>.<routine>#<k>"), and any hook can be made to throw.
class JournalScreen : public UiObject {
 public:
  Journal* journal = nullptr;
  std::string name;
  int initialize_steps = 0;
  int activate_steps = 0;
  int deactivate_steps = 0;
  std::string throws_in;  // the hook that throws, after journaling
  std::function<void()> on_update;
  std::function<void()> on_finish_transition;
  std::function<void()> on_finalize;

  void UiInitialize() override {
    UiObject::UiInitialize();
    Hook("UiInitialize");
  }
  engine::Routine UiInitializeAsync() override { return Steps("UiInitializeAsync", initialize_steps); }
  void UiFinalize() override {
    UiObject::UiFinalize();
    Hook("UiFinalize");
    if (on_finalize) on_finalize();
  }
  void UiActivate() override {
    UiObject::UiActivate();
    Hook("UiActivate");
  }
  engine::Routine UiActivateAsync() override { return Steps("UiActivateAsync", activate_steps); }
  void UiDeactivate() override {
    UiObject::UiDeactivate();
    Hook("UiDeactivate");
  }
  engine::Routine UiDeactivateAsync() override { return Steps("UiDeactivateAsync", deactivate_steps); }
  void UiUpdate() override {
    UiObject::UiUpdate();
    Hook("UiUpdate");
    if (on_update) on_update();
  }
  void UiLateUpdate() override {
    UiObject::UiLateUpdate();
    Hook("UiLateUpdate");
  }
  void OnFinishTransition() override {
    UiObject::OnFinishTransition();
    Hook("OnFinishTransition");
    if (on_finish_transition) on_finish_transition();
  }
  void OnFinishInitialization() override {
    UiObject::OnFinishInitialization();
    Hook("OnFinishInitialization");
  }
  void OnStartActivation() override {
    UiObject::OnStartActivation();
    Hook("OnStartActivation");
  }
  void OnFinishActivation() override {
    UiObject::OnFinishActivation();
    Hook("OnFinishActivation");
  }
  void OnStartDeactivation() override {
    UiObject::OnStartDeactivation();
    Hook("OnStartDeactivation");
  }
  void OnFinishDeactivation() override {
    UiObject::OnFinishDeactivation();
    Hook("OnFinishDeactivation");
  }

  void SetEffect(std::shared_ptr<IInOutEffect> effect) { m_InOutEffect = std::move(effect); }

 private:
  void Hook(const std::string& hook) {
    if (journal) journal->Add(name + "." + hook);
    if (throws_in == hook) throw std::runtime_error(name + "." + hook + " failed");
  }
  engine::Routine Steps(std::string routine, int steps) {
    Hook(routine);
    for (int k = 1; k <= steps; ++k) {
      co_yield nullptr;
      if (journal) journal->Add(name + "." + routine + "#" + std::to_string(k));
    }
  }
};

// Screen classes: a screen type is a class.
class HomeScreen : public JournalScreen {};
class HeaderScreen : public JournalScreen {};
class BattleScreen : public JournalScreen {};
class WinScreen : public JournalScreen {};

// An in/out effect whose phases take a set number of steps and journal "effect.<phase>" when they
// start, "effect.<phase>#<k>" at each later step and "effect.<phase> done" when they end.
class ScriptedEffect final : public IInOutEffect {
 public:
  ScriptedEffect(Journal& journal, int in_steps, int interval_steps, int out_steps)
      : journal_(journal), steps_{in_steps, interval_steps, out_steps} {}

  std::vector<bool> callbacks_given;  // per phase started
  std::string throws_in;              // a phase name whose routine throws at its start
  bool finalized = false;

  void EffectFinalize() override { finalized = true; }
  engine::Routine PlayInAsync(OnceFinish onceFinish) override { return Phase("In", steps_[0], std::move(onceFinish)); }
  engine::Routine PlayIntervalAsync(OnceFinish onceFinish) override {
    return Phase("Interval", steps_[1], std::move(onceFinish));
  }
  engine::Routine PlayOutAsync(OnceFinish onceFinish) override { return Phase("Out", steps_[2], std::move(onceFinish)); }

 private:
  engine::Routine Phase(std::string phase, int steps, OnceFinish onceFinish) {
    callbacks_given.push_back(static_cast<bool>(onceFinish));
    journal_.Add("effect." + phase);
    if (throws_in == phase) throw std::runtime_error("effect failed");
    for (int k = 1; k <= steps; ++k) {
      co_yield nullptr;
      journal_.Add("effect." + phase + "#" + std::to_string(k));
    }
    journal_.Add("effect." + phase + " done");
    if (onceFinish) onceFinish();
  }

  Journal& journal_;
  int steps_[3];
};

class UiSystemTest : public ::testing::Test {
 protected:
  UiSystemTest() : log(engine::Log::Capture()) {
    UiSystem::ResetForTests();
    system_entity = world.CreateEntity("GameManager");
    system = system_entity->Add<UiSystem>();
    system->UiInitialize();
  }
  ~UiSystemTest() override {
    UiSystem::ResetForTests();
    engine::Log::Reset();
  }

  // A registered screen of class S on its own entity, journaling as `name`.
  template <class S>
  std::shared_ptr<S> AddScreen(const std::string& name) {
    const auto entity = world.CreateEntity(name);
    auto screen = entity->Add<S>().Get();
    screen->journal = &journal;
    screen->name = name;
    system->AddUiObject(engine::Type::Of<S>(), screen);
    return screen;
  }

  // One UI update, journaled as "update <n>" first.
  void Update() {
    journal.Add("update " + std::to_string(++updates));
    system->UiUpdate();
  }
  // The journal since the last call, then cleared.
  std::vector<std::string> Take() {
    auto lines = std::move(journal.lines);
    journal.lines.clear();
    return lines;
  }
  // Journals the seven transition events as "event.<name>".
  void JournalEvents() {
    system->AddOnRequestTransition([this](UiSystem::TypeListPtr, UiSystem::TypeListPtr) { journal.Add("event.Request"); });
    system->AddOnTransitionStart([this] { journal.Add("event.Start"); });
    system->AddOnTransitionInterval([this] { journal.Add("event.Interval"); });
    system->AddOnTransitionEnd([this] { journal.Add("event.End"); });
  }

  std::shared_ptr<engine::CapturingLogSink> log;
  Journal journal;
  engine::World world;
  engine::Ref<engine::Entity> system_entity;
  engine::Ref<UiSystem> system;
  int updates = 0;
};

}  // namespace vemlo::testing
