#pragma once
// A world with the pump, one registered group, a captured log and a chosen executor for pooled work;
// Pass() steps one frame, which is one pump pass. A journal records what handlers and routines saw.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/RoutineOf.h"
#include "engine/World.h"
#include "engine/threading/Executor.h"
#include "foundation/dispatch/MainthreadCaller.h"
#include "foundation/scheduling/AsyncTaskManager.h"
#include "foundation/scheduling/PriorityTask.h"
#include "foundation/scheduling/PriorityTaskGroup.h"
#include "foundation/scheduling/PriorityTaskManager.h"

namespace vemlo::testing {

struct Journal {
  std::vector<std::string> lines;
  void Add(std::string line) { lines.push_back(std::move(line)); }
  [[nodiscard]] std::function<void()> Note(std::string line) {
    return [this, line] { Add(line); };
  }
};

// Clears every class-wide registration a scheduling test touches, before and after it.
struct ClassWideReset {
  ClassWideReset() { Reset(); }
  ~ClassWideReset() { Reset(); }
  static void Reset() {
    AsyncTaskManager::ResetForTests();
    PriorityTaskManager::ResetForTests();
    MainthreadCaller::ResetForTests();
  }
};

class SchedulingTest : public ::testing::Test {
 protected:
  explicit SchedulingTest(std::shared_ptr<engine::Executor> pooled = std::make_shared<engine::InlineExecutor>())
      : executor_scope(std::move(pooled)), log(engine::Log::Capture()) {
    pump = world.CreateEntity("Pump")->Add<AsyncTaskManager>();
    group = std::make_shared<PriorityTaskGroup>(4);
    group_token = pump->RegisterTaskGroup(group);
  }
  ~SchedulingTest() override { engine::Log::Reset(); }

  // Steps one frame (one pump pass) and returns its number, starting at 1.
  int Pass(float dt = 1.0f / 60.0f) {
    world.Step(dt);
    return ++passes;
  }
  // Passes until `done` holds, at most `bound` of them; false when the bound was reached.
  template <class Done>
  bool PassUntil(Done done, int bound = 100) {
    for (int i = 0; i < bound && !done(); ++i) Pass();
    return done();
  }

  ClassWideReset reset;
  engine::ScopedExecutor executor_scope;
  std::shared_ptr<engine::CapturingLogSink> log;
  Journal journal;
  engine::World world;
  engine::Ref<AsyncTaskManager> pump;
  std::shared_ptr<PriorityTaskGroup> group;
  std::shared_ptr<AsyncTaskManager::GroupToken> group_token;
  int passes = 0;
};

// A routine that journals "<name>:<k>" at its k-th step (from 1), yields `yields` times the values
// 1, 2, ..., and ends at step yields + 1.
inline engine::RoutineOf<int> Counting(Journal* journal, std::string name, int yields) {
  for (int k = 1; k <= yields; ++k) {
    journal->Add(name + ":" + std::to_string(k));
    co_yield k;
  }
  journal->Add(name + ":" + std::to_string(yields + 1));
}

// What an exception_ptr holds, for expectations.
inline std::string WhatOf(const std::exception_ptr& error) { return engine::DescribeError(error); }

// The first inner error of an AggregateError, or null when `error` is something else.
inline std::exception_ptr InnerOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const engine::AggregateError& aggregate) {
    return aggregate.InnerError();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace vemlo::testing
