#pragma once
// A world with the effect system, the master frame timing, templates with particle systems and
// animators, and setups named "<effect>.vfx_setup". A driver created first updates the master in its
// per-frame callback and each played effect's clock after it, and late-updates the effects in its
// late callback, as the owner of a host scene would.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/World.h"
#include "engine/animation/AnimationController.h"
#include "engine/particles/ParticleRenderer.h"
#include "engine/particles/ParticleSystem.h"
#include "foundation/timing/MasterDeltaTimeSystem.h"
#include "presentation/effects/VfxSetup.h"
#include "presentation/effects/VfxSubObject.h"
#include "presentation/effects/VfxSystem.h"

namespace vemlo::testing {

class VfxDriver : public engine::Component {
 public:
  engine::Ref<MasterDeltaTimeSystem> master;
  std::vector<engine::Ref<VfxObject>> effects;
  int late_updates = 0;

 protected:
  void OnFrame() override {
    if (master) master->SystemUpdate();
    for (const auto& vfx : effects)
      if (vfx) vfx->VfxUpdate();
  }
  void OnLateFrame() override {
    ++late_updates;
    for (const auto& vfx : effects)
      if (vfx) vfx->VfxLateUpdate();
  }
};

// A particle system that bursts `count` particles at 0 living `lifetime`, over `duration`.
inline engine::ParticleSettings BurstSettings(int count = 3, float lifetime = 0.5f, float duration = 1.0f,
                                              bool loop = false) {
  engine::ParticleSettings s;
  s.duration = duration;
  s.loop = loop;
  s.rate = 0.0f;
  s.bursts = {{0.0f, count}};
  s.start_lifetime = lifetime;
  return s;
}

// An animator whose default state plays a clip of `seconds`.
inline std::shared_ptr<engine::ControllerGraph> OneStateGraph(float seconds, bool loop) {
  auto graph = std::make_shared<engine::ControllerGraph>();
  graph->AddState("Play", engine::AnimationClip::Create("fx", seconds, loop));
  return graph;
}

class VfxTest : public ::testing::Test {
 protected:
  VfxTest() : log(engine::Log::Capture()) {
    VfxSystem::ResetForTests();
    MasterDeltaTimeSystem::ResetForTests();
    const auto driver_entity = world.CreateEntity("Driver");
    master = driver_entity->Add<MasterDeltaTimeSystem>();
    master->SystemInitialize();
    driver = driver_entity->Add<VfxDriver>();
    driver->master = master;
    system = world.CreateEntity("VfxSystem")->Add<VfxSystem>();
  }
  ~VfxTest() override {
    VfxSystem::ResetForTests();
    MasterDeltaTimeSystem::ResetForTests();
    engine::Log::Reset();
  }

  // A template: a root with one particle child "Particles".
  engine::Ref<engine::Entity> ParticleTemplate(const std::string& name, engine::ParticleSettings settings = BurstSettings()) {
    const auto root = world.CreateTemplate(name);
    const auto child = world.CreateEntity("Particles", root);
    child->Add<engine::ParticleSystem>(std::move(settings));
    child->Add<engine::ParticleRenderer>();
    return root;
  }
  std::shared_ptr<VfxSetup> Setup(const std::string& effect, engine::Ref<engine::Entity> entityTemplate = nullptr) {
    auto setup = std::make_shared<VfxSetup>();
    setup->SetName(effect + ".vfx_setup");
    setup->m_Template = std::move(entityTemplate);
    return setup;
  }
  engine::Ref<VfxObject> PlayTracked(const std::string& effect, const engine::Ref<engine::Entity>& parent = nullptr,
                                     VfxObject::Controller controller = nullptr) {
    auto vfx = system->Play(effect, parent, std::move(controller));
    if (vfx) driver->effects.push_back(vfx);
    return vfx;
  }
  void Frame(float dt = 1.0f / 60.0f) { world.Step(dt); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  std::shared_ptr<engine::CapturingLogSink> log;
  engine::World world;
  engine::Ref<MasterDeltaTimeSystem> master;
  engine::Ref<VfxDriver> driver;
  engine::Ref<VfxSystem> system;
};

}  // namespace vemlo::testing
