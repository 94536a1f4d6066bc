#pragma once
// A world with a master frame timing and a figure whose motion controller an owner drives through
// the real frame loop: the owner's per-frame callback (created first, so it runs first) updates the
// master and then calls UpdateMotionController, and the controller's own callback evaluates after it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/Log.h"
#include "engine/World.h"
#include "engine/animation/AnimationController.h"
#include "foundation/timing/MasterDeltaTimeSystem.h"
#include "presentation/motion/MotionController.h"

namespace vemlo::testing {

// Counts its owner updates.
class CountingMotionController : public MotionController {
 public:
  void UpdateMotionController() override {
    ++updates;
    MotionController::UpdateMotionController();
  }
  int updates = 0;
};

class MotionOwner : public engine::Component {
 public:
  engine::Ref<MasterDeltaTimeSystem> master;
  engine::Ref<MotionController> motion;
  bool update = true;  // call UpdateMotionController this frame
  std::function<void()> on_frame;  // after the master's update, before the controller evaluates

 protected:
  void OnFrame() override {
    if (master) master->SystemUpdate();
    if (update && motion) motion->UpdateMotionController();
    if (on_frame) on_frame();
  }
};

// A clip of `seconds` that moves its entity (path "") along x from 0 to `to`.
inline std::shared_ptr<engine::AnimationClip> MoveClip(const std::string& name, float seconds, float to = 1.0f,
                                                       bool loop = false, const std::string& path = "") {
  auto clip = engine::AnimationClip::Create(name, seconds, loop);
  clip->AddCurve(path, engine::CurveProperty::LocalPosition,
                 engine::KeyframeCurve{{0.0f, {0, 0, 0}}, {seconds, {to, 0, 0}}});
  return clip;
}

class MotionTest : public ::testing::Test {
 protected:
  MotionTest() : log(engine::Log::Capture()) {
    MasterDeltaTimeSystem::ResetForTests();
    const auto owner_entity = world.CreateEntity("Owner");
    master = owner_entity->Add<MasterDeltaTimeSystem>();
    master->SystemInitialize();
    owner = owner_entity->Add<MotionOwner>();
    owner->master = master;
    figure = world.CreateEntity("Figure");
    arm = world.CreateEntity("Arm", figure);
    animator = figure->Add<engine::AnimationController>();
    motion = figure->Add<CountingMotionController>();
    motion->InitializeMotionController();
    owner->motion = motion;
  }
  ~MotionTest() override {
    MasterDeltaTimeSystem::ResetForTests();
    engine::Log::Reset();
  }

  void Frame() { world.Step(1.0f / 60.0f); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  [[nodiscard]] float FigureX() const { return figure->GetTransform().LocalPosition().x; }

  std::shared_ptr<engine::CapturingLogSink> log;
  engine::World world;
  engine::Ref<MasterDeltaTimeSystem> master;
  engine::Ref<MotionOwner> owner;
  engine::Ref<engine::Entity> figure;
  engine::Ref<engine::Entity> arm;
  engine::Ref<engine::AnimationController> animator;
  engine::Ref<CountingMotionController> motion;
};

}  // namespace vemlo::testing
