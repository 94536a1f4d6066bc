#pragma once
// The contract of a scene object: a plain object (not an entity) that names the engine scene it needs
// and receives the scene system's initialise, update and finalise passes.

#include <string>

#include "engine/Routine.h"

namespace vemlo {

class ISceneObject {
 public:
  virtual ~ISceneObject() = default;

  virtual void SceneInitialize() = 0;
  virtual engine::Routine SceneInitializeAsync() = 0;
  virtual void SceneAfterInitialize() = 0;
  virtual engine::Routine SceneAfterInitializeAsync() = 0;
  virtual void SceneFinalize() = 0;
  virtual void SceneUpdate() = 0;
  virtual void SceneLateUpdate() = 0;
  virtual void OnFinishInitialization() = 0;
  virtual void OnFinishFinalization() = 0;
  virtual void OnFinishTransition() = 0;
  [[nodiscard]] virtual bool IsActive() const = 0;
  // The logical path of the engine scene to load for this object.
  [[nodiscard]] virtual std::string GetScenePath() const = 0;
};

}  // namespace vemlo
