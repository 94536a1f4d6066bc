#include "presentation/scene/SceneSystem.h"

#include <string>
#include <utility>

#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/TypeName.h"
#include "engine/scene/SceneLoader.h"
#include "presentation/scene/ReportingRoutine.h"
#include "presentation/ui/TransitionControl.h"

namespace vemlo {

void SceneSystem::Clear() {
  ClearTransitionEvents();
  m_CurrentScene = nullptr;
  m_TransitionRoutineController = nullptr;
  ++m_Generation;
  // A transition dropped while its engine scene loads takes the load with it: that scene is never
  // built over whatever comes next, and the next transition's load does not wait behind it.
  if (const auto load = std::exchange(m_PendingLoad, nullptr)) GetWorld().Service<engine::SceneLoader>().Withdraw(load);
}

void SceneSystem::SceneInitialize() { Clear(); }

void SceneSystem::SceneFinalize() { Clear(); }

void SceneSystem::SceneUpdate() {
  // Held for the whole call: a hook may release the system (or its entity may be destroyed).
  const auto keep_alive = shared_from_this();
  // The exception itself was logged where it was thrown (ReportingRoutine).
  StepTransition(m_TransitionRoutineController, [] {});
  if (const auto scene = m_CurrentScene; scene && scene->IsActive()) scene->SceneUpdate();
}

void SceneSystem::SceneLateUpdate() {
  const auto keep_alive = shared_from_this();
  if (const auto scene = m_CurrentScene; scene && scene->IsActive()) scene->SceneLateUpdate();
}

void SceneSystem::StartTransition(std::shared_ptr<ISceneObject> activationScene,
                                  std::shared_ptr<IInOutEffect> inOutEffect) {
  // Named by class: the scene's own hooks are not called before the transition's first step.
  std::string context = "SceneSystem: the transition to " + engine::TypeNameOf(typeid(*activationScene)) +
                        " ended early through an exception";
  m_TransitionRoutineController = std::make_shared<RoutineController>(ReportingRoutine::Wrap(
      TransitSceneAsync(std::move(activationScene), m_CurrentScene, std::move(inOutEffect), m_Generation),
      std::move(context)));
}

engine::Routine SceneSystem::TransitSceneAsync(std::shared_ptr<ISceneObject> activationScene,
                                               std::shared_ptr<ISceneObject> deactivationScene,
                                               std::shared_ptr<IInOutEffect> inOutEffect, std::uint64_t generation) {
  // 1. Begin.
  RaiseTransitionStart();
  if (inOutEffect && !IsDropped(generation)) co_yield inOutEffect->PlayInAsync(nullptr);
  if (IsDropped(generation)) co_return;

  // 2. Leave the old scene.
  if (deactivationScene) {
    deactivationScene->SceneFinalize();
    deactivationScene->OnFinishFinalization();
  }
  if (IsDropped(generation)) co_return;

  // 3. Switch, and 4. wait for the engine scene.
  m_CurrentScene = activationScene;
  const std::string path = activationScene->GetScenePath();
  if (IsDropped(generation)) co_return;
  auto& loader = GetWorld().Service<engine::SceneLoader>();
  const auto load = loader.StartLoad(path);
  m_PendingLoad = load;
  while (!load->IsDone()) co_yield nullptr;
  m_PendingLoad = nullptr;
  // The engine has logged why; the new scene object goes on over the engine scene that stays.
  if (load->Failed()) {
    const std::string& stays = loader.LoadedPath();
    engine::Log::Warning("SceneSystem: the engine scene " + engine::QuoteForLog(path) + " did not load; the transition goes on over " +
                         (stays.empty() ? std::string("the engine scene that was there") : engine::QuoteForLog(stays)) + ".");
  }

  // 5. Interval.
  RaiseTransitionInterval();
  if (inOutEffect && !IsDropped(generation)) co_yield inOutEffect->PlayIntervalAsync(nullptr);
  if (IsDropped(generation)) co_return;

  // 6. Initialise the new scene.
  activationScene->SceneInitialize();
  co_yield activationScene->SceneInitializeAsync();
  if (IsDropped(generation)) co_return;
  activationScene->OnFinishInitialization();
  activationScene->SceneAfterInitialize();
  co_yield activationScene->SceneAfterInitializeAsync();
  if (IsDropped(generation)) co_return;

  // 7. Out.
  if (inOutEffect) co_yield inOutEffect->PlayOutAsync(nullptr);
  if (IsDropped(generation)) co_return;

  // 8. End: from here on a new request is accepted, also from the calls below.
  m_TransitionRoutineController = nullptr;
  activationScene->OnFinishTransition();
  RaiseTransitionEnd();
}

}  // namespace vemlo
