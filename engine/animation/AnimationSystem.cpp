#include "engine/animation/AnimationSystem.h"

#include "engine/animation/AnimationController.h"

namespace engine {

AnimationSystem::AnimationSystem(World& world) : world_(world) {
  pass_ = world_.AddPass(FramePhase::Animation, [this] { Run(); });
}

AnimationSystem::~AnimationSystem() { world_.RemovePass(pass_); }

void AnimationSystem::Register(AnimationController& controller) { controllers_.Add(controller); }

void AnimationSystem::Unregister(const AnimationController& controller) { controllers_.Remove(controller); }

void AnimationSystem::Run() {
  // A snapshot: handlers of clip events may enable, disable or destroy controllers.
  controllers_.Snapshot(snapshot_);
  const float dt = world_.GetTime().ScaledStep();
  for (std::size_t i = 0; i < snapshot_.size(); ++i) {
    const auto& controller = snapshot_[i];
    if (controller->IsDestroyed() || controller->manual_update_ || !controller->ReceivesCallbacks()) continue;
    World::GuardHook(*controller, "animation", [&] { controller->Advance(dt); });
  }
  snapshot_.clear();
}

}  // namespace engine
