#include "engine/animation/AnimationSystem.h"

#include "engine/animation/AnimationController.h"

namespace engine {

AnimationSystem::AnimationSystem(World& world) : world_(world) {
  pass_ = world_.AddPass(FramePhase::Animation, [this] { Run(); });
}

AnimationSystem::~AnimationSystem() {
  world_.RemovePass(pass_);
  for (auto* controller : slots_) {
    if (!controller) continue;
    controller->pass_ = nullptr;
    controller->pass_slot_ = AnimationController::kNoSlot;
  }
}

void AnimationSystem::Register(AnimationController& controller) {
  if (controller.pass_slot_ != AnimationController::kNoSlot) return;
  controller.pass_slot_ = slots_.size();
  controller.pass_ = this;
  slots_.push_back(&controller);
}

void AnimationSystem::Unregister(AnimationController& controller) {
  const std::size_t slot = controller.pass_slot_;
  if (slot == AnimationController::kNoSlot || controller.pass_ != this) return;
  controller.pass_slot_ = AnimationController::kNoSlot;
  if (in_pass_) {
    left_in_pass_ = true;  // the slot stays for the rest of this pass
    return;
  }
  controller.pass_ = nullptr;
  Clear(slot);
}

bool AnimationSystem::IsMember(const AnimationController& controller) const noexcept {
  return controller.pass_ == this && controller.pass_slot_ != AnimationController::kNoSlot;
}

void AnimationSystem::Clear(std::size_t slot) noexcept {
  slots_[slot] = nullptr;
  ++cleared_;
  // A controller switched on and off again leaves the last slot: the common case costs no compaction.
  while (!slots_.empty() && !slots_.back()) {
    slots_.pop_back();
    --cleared_;
  }
  if (cleared_ * 2 > slots_.size()) Compact();
}

void AnimationSystem::Forget(AnimationController& controller) noexcept {
  if (in_pass_) {
    // It may name more than one slot (it left and came back during this pass).
    for (auto*& named : slots_)
      if (named == &controller) {
        named = nullptr;
        ++cleared_;
      }
  } else if (controller.pass_slot_ != AnimationController::kNoSlot) {
    Clear(controller.pass_slot_);
  }
  controller.pass_ = nullptr;
  controller.pass_slot_ = AnimationController::kNoSlot;
}

void AnimationSystem::Compact() noexcept {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    AnimationController* controller = slots_[i];
    if (!controller) continue;
    if (controller->pass_slot_ != i) {
      // Left during a pass (and perhaps came back into a later slot).
      if (controller->pass_slot_ == AnimationController::kNoSlot) controller->pass_ = nullptr;
      continue;
    }
    controller->pass_slot_ = kept;
    slots_[kept++] = controller;
  }
  slots_.resize(kept);
  cleared_ = 0;
  left_in_pass_ = false;
}

void AnimationSystem::Run() {
  // By index up to the members at the start: those that join during the pass wait for the next
  // frame. Handlers of clip events may enable, disable or destroy controllers meanwhile.
  in_pass_ = true;
  const float dt = world_.GetTime().ScaledStep();
  const std::size_t members = slots_.size();
  for (std::size_t i = 0; i < members; ++i) {
    AnimationController* controller = slots_[i];
    if (!controller || controller->IsDestroyed() || controller->manual_update_ || !controller->ReceivesCallbacks())
      continue;
    World::GuardHook(*controller, "animation", [&] { controller->Advance(dt); });
  }
  in_pass_ = false;
  if (left_in_pass_ || cleared_ > 0) Compact();
}

}  // namespace engine
