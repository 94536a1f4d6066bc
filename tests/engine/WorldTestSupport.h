#pragma once
// A world per test, a captured log, and a component that writes every callback to a journal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/World.h"

namespace engine::testing {

struct Journal {
  std::vector<std::string> lines;
  void Add(std::string line) { lines.push_back(std::move(line)); }
  void Clear() { lines.clear(); }
};

class WorldTest : public ::testing::Test {
 protected:
  WorldTest() : log(Log::Capture()) {}
  ~WorldTest() override { Log::Reset(); }

  std::shared_ptr<CapturingLogSink> log;
  Journal journal;  // before the world: its teardown still journals
  World world;
};

// Journals each callback as "<name>.<hook>"; an optional action runs inside a chosen hook.
class Probe : public Component {
 public:
  Probe(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}

  std::function<void()> on_frame;
  std::function<void()> on_first_frame;
  std::function<void()> on_created;
  std::function<void()> on_destroyed;

 protected:
  void OnCreated() override {
    Add("Created");
    if (on_created) on_created();
  }
  void OnEnabled() override { Add("Enabled"); }
  void OnFirstFrame() override {
    Add("FirstFrame");
    if (on_first_frame) on_first_frame();
  }
  void OnPhysicsStep() override { Add("PhysicsStep"); }
  void OnFrame() override {
    Add("Frame");
    if (on_frame) on_frame();
  }
  void OnLateFrame() override { Add("LateFrame"); }
  void OnDisabled() override { Add("Disabled"); }
  void OnDestroyed() override {
    Add("Destroyed");
    if (on_destroyed) on_destroyed();
  }
  void OnFocus(bool focused) override { Add(focused ? "Focus(true)" : "Focus(false)"); }
  void OnPause(bool paused) override { Add(paused ? "Pause(true)" : "Pause(false)"); }
  void OnQuit() override { Add("Quit"); }

 private:
  void Add(const std::string& hook) { journal_.Add(name_ + "." + hook); }
  Journal& journal_;
  std::string name_;
};

}  // namespace engine::testing
