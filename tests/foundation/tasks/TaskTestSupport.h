#pragma once
// Tasks that journal their hooks, and a world holding the registered task systems.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/World.h"
#include "foundation/tasks/TaskCS.h"
#include "foundation/tasks/TaskComponent.h"
#include "foundation/tasks/TaskSystem.h"
#include "foundation/tasks/TaskSystem2.h"

namespace vemlo::testing {

using Journal = std::vector<std::string>;

// The journal lines and optional actions of the four task hooks, shared by the three task kinds.
struct HookScript {
  Journal* journal = nullptr;
  std::string name;
  std::function<void()> on_initialize;
  std::function<void()> on_update;
  std::function<void()> on_late_update;
  std::function<void()> on_finalize;

  // The action runs from a copy, so it may clear or replace itself.
  void Run(const char* hook, std::function<void()> action) const {
    if (journal) journal->push_back(name + "." + hook);
    if (action) action();
  }
};

template <class Base>
class ScriptedTask : public Base {
 public:
  HookScript script;

  void TaskInitialize() override { script.Run("Init", script.on_initialize); }
  void TaskUpdate() override { script.Run("Update", script.on_update); }
  void TaskLateUpdate() override { script.Run("Late", script.on_late_update); }
  void TaskFinalize() override {
    script.Run("Final", script.on_finalize);
    Base::TaskFinalize();
  }
};

using JournalTask = ScriptedTask<Task>;
using JournalTaskCS = ScriptedTask<TaskCS>;
using JournalTaskComponent = ScriptedTask<TaskComponent>;

class TaskWorldTest : public ::testing::Test {
 protected:
  TaskWorldTest() {
    TaskSystem::ResetForTests();
    TaskSystem2::ResetForTests();
  }
  ~TaskWorldTest() override {
    TaskSystem::ResetForTests();
    TaskSystem2::ResetForTests();
  }

  // One frame of the owner's drive: the update pass, the late-update pass, then the engine's frame
  // (which carries out deferred destroys).
  template <class System>
  void Frame(System& system) {
    system.TaskUpdate();
    system.TaskLateUpdate();
    world.Step(0.0f);
  }

  Journal journal;
  engine::World world;
};

}  // namespace vemlo::testing
