#pragma once
// The base of scene objects: hooks that do nothing, routines that end at once, and the active flag
// that the scene system reads (set when initialisation finishes, cleared when finalisation does).
// A concrete scene names its engine scene in GetScenePath and overrides the hooks it needs, calling
// the base's first.

#include <string>

#include "presentation/scene/ISceneObject.h"

namespace vemlo {

class SceneObject : public ISceneObject {
 public:
  SceneObject() = default;
  // Abstract: only a concrete scene is made.
  ~SceneObject() override = 0;

  void SceneInitialize() override {}
  engine::Routine SceneInitializeAsync() override;
  void SceneAfterInitialize() override {}
  engine::Routine SceneAfterInitializeAsync() override;
  void SceneFinalize() override {}
  void SceneUpdate() override {}
  void SceneLateUpdate() override {}
  void OnFinishInitialization() override { m_IsActive = true; }
  void OnFinishFinalization() override { m_IsActive = false; }
  void OnFinishTransition() override {}
  [[nodiscard]] bool IsActive() const final { return m_IsActive; }
  // The empty string, which names no engine scene.
  [[nodiscard]] std::string GetScenePath() const override { return {}; }

 private:
  bool m_IsActive = false;
};

}  // namespace vemlo
