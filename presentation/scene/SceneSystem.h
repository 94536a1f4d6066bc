#pragma once
// The scene system: switches the application from one scene object to the next. It holds the current
// scene object, runs at most one transition at a time, loads the new object's engine scene in the
// middle of it, and lets an optional in/out effect cover the switch.
//
// Its owner adds it (a component singleton), calls SceneInitialize once, SceneUpdate once per frame,
// SceneLateUpdate late in each frame and SceneFinalize when done, and asks for transitions with
// ExecuteTransition. A request never acts at once: the transition starts at the next SceneUpdate,
// and while one runs every further request is dropped (no T is made). A transition:
//   1. start events (persistent, then one-shot); the effect's in phase
//   2. the old scene's SceneFinalize and OnFinishFinalization
//   3. the new scene becomes current; its engine scene starts to load (replacing the loaded one)
//   4. one frame per poll until the load is done (the first poll in the step that started it)
//   5. interval events; the effect's interval phase
//   6. the new scene's SceneInitialize, SceneInitializeAsync, OnFinishInitialization,
//      SceneAfterInitialize, SceneAfterInitializeAsync
//   7. the effect's out phase
//   8. the transition lets go (from here on a request is accepted, also from the handlers below);
//      the new scene's OnFinishTransition; end events
// A transition that ends through an exception before step 8 is cleared at that SceneUpdate, with the
// exception in the engine log, so later requests are accepted. SceneInitialize and SceneFinalize
// (also from inside a hook) drop a running transition: none of its remaining steps runs, and an
// engine load it waits on in step 4 is withdrawn, so its engine scene is never built.
//
// An engine load that fails (a path that names no engine scene, a builder that throws) leaves the
// engine scene that was loaded in place; the transition goes on (with a warning naming both), and the
// new scene object is initialised and updated over the old engine scene until a later transition
// loads one of its own.
//
// If the owner does not keep the system's entity across loads, the system dies with the old scene in
// the load of step 3, and the transition with it.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "engine/scene/SceneLoad.h"
#include "foundation/singletons/Singleton.h"
#include "foundation/util/RoutineController.h"
#include "presentation/scene/ISceneObject.h"
#include "presentation/ui/IInOutEffect.h"
#include "presentation/ui/TransitionEvents.h"

namespace vemlo {

class SceneSystem : public Singleton<SceneSystem>, public TransitionEvents {
 public:
  // Both empty the six events and forget the current scene and the running transition, without
  // calling any hook of the scene.
  void SceneInitialize();
  void SceneFinalize();
  // Steps the running transition once, then calls SceneUpdate of the current scene (read after the
  // step, so a scene installed by it counts) when it is active.
  void SceneUpdate();
  // SceneLateUpdate of the current scene when it is active; never steps the transition.
  void SceneLateUpdate();

  // Makes a T and starts a transition to it, covered by `inOutEffect` (may be null); dropped, with no
  // T made, while a transition is requested or running.
  template <class T>
  void ExecuteTransition(std::shared_ptr<IInOutEffect> inOutEffect = nullptr);
  [[nodiscard]] std::shared_ptr<ISceneObject> GetCurrentScene() const { return m_CurrentScene; }
  [[nodiscard]] bool IsTransitionRunning() const noexcept { return m_TransitionRoutineController != nullptr; }

  // The transition events (TransitionEvents): the interval comes when the new engine scene has loaded.

 private:
  void StartTransition(std::shared_ptr<ISceneObject> activationScene, std::shared_ptr<IInOutEffect> inOutEffect);
  engine::Routine TransitSceneAsync(std::shared_ptr<ISceneObject> activationScene,
                                    std::shared_ptr<ISceneObject> deactivationScene,
                                    std::shared_ptr<IInOutEffect> inOutEffect, std::uint64_t generation);
  // Forgets everything (SceneInitialize, SceneFinalize); a transition under way sees it dropped.
  void Clear();
  // True once the transition of `generation` has been dropped by Clear.
  [[nodiscard]] bool IsDropped(std::uint64_t generation) const noexcept { return generation != m_Generation; }

  std::shared_ptr<ISceneObject> m_CurrentScene;
  std::shared_ptr<RoutineController> m_TransitionRoutineController;
  std::uint64_t m_Generation = 0;  // counts Clear calls
  std::shared_ptr<engine::SceneLoad> m_PendingLoad;  // the engine load step 4 waits on
};

template <class T>
void SceneSystem::ExecuteTransition(std::shared_ptr<IInOutEffect> inOutEffect) {
  static_assert(std::is_base_of_v<ISceneObject, T> && std::is_default_constructible_v<T>,
                "a scene transition makes a default-constructible scene object");
  if (m_TransitionRoutineController) return;
  StartTransition(std::make_shared<T>(), std::move(inOutEffect));
}

}  // namespace vemlo
