#pragma once
// The effect pools: one per setup, found by the effect's name, each a stack of inactive effect
// objects waiting under this system's entity. Plays effects by name or by setup, takes them back,
// trims overflowing pools and clears them. A task singleton whose task hooks do nothing: its owner
// registers it, builds the pools, sets the main camera and the game clock, and drives every played
// effect's VfxUpdate and VfxLateUpdate once per frame.

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/camera/Camera.h"
#include "engine/math/Quaternion.h"
#include "foundation/tasks/TaskSingleton.h"
#include "presentation/effects/VfxObject.h"

namespace vemlo {

class VfxSetup;

class VfxSystem : public TaskSingleton<VfxSystem> {
 public:
  class PoolVfxObject {
   public:
    // A negative size means no limit.
    PoolVfxObject(std::shared_ptr<const VfxSetup> setup, int maxNum);
    void Return(const engine::Ref<VfxObject>& vfxObject) { m_Pool.push_back(vfxObject); }
    // The last pooled instance whose entity still lives (dead ones are dropped), or a new one when
    // there is none.
    [[nodiscard]] engine::Ref<VfxObject> Get();
    void Clear();
    // Destroys entries from the top while the pool is larger than its size; at least one when it
    // is over, and stops once `num` are gone. Returns how many went.
    int DestroyOverflowedVfx(int num);
    [[nodiscard]] const std::vector<engine::Ref<VfxObject>>& Entries() const noexcept { return m_Pool; }
    [[nodiscard]] int MaxNum() const noexcept { return m_MaxNum; }

   private:
    std::shared_ptr<const VfxSetup> m_VfxSetup;
    std::vector<engine::Ref<VfxObject>> m_Pool;
    int m_MaxNum;
  };

  void TaskInitialize() override {}
  void TaskUpdate() override {}
  void TaskLateUpdate() override {}

  // A setup whose asset name is not a base name without "." followed by ".vfx_setup" is an argument
  // error: its instances could not find their way back to its pool.
  void GenerateVfxPool(const std::shared_ptr<const VfxSetup>& setup);
  void GenerateVfxPool(const std::vector<std::shared_ptr<const VfxSetup>>& setups);

  // None when there is no pool under name + ".vfx_setup".
  engine::Ref<VfxObject> Play(const std::string& name, const engine::Ref<engine::Entity>& parent,
                              VfxObject::Controller controller = nullptr);
  engine::Ref<VfxObject> Play(const std::shared_ptr<const VfxSetup>& setup, const engine::Ref<engine::Entity>& parent,
                              VfxObject::Controller controller = nullptr);
  void ReturnVfxObject(const engine::Ref<VfxObject>& vfxObject);

  void SetMainCamera(engine::Ref<engine::Camera> camera) { m_MainCamera = std::move(camera); }
  void SetGameDeltaTimeController(VfxObject::Controller controller) { m_GameDeltaTimeController = std::move(controller); }
  [[nodiscard]] const VfxObject::Controller& GetGameDeltaTimeController() const noexcept { return m_GameDeltaTimeController; }
  [[nodiscard]] engine::Quaternion GetCameraRotation(const engine::Vector3& position) const;

  void DestroyOverflowedPooledVfx(int count);
  void ClearPooledVfx();
  void ClearPooledVfx(const std::shared_ptr<const VfxSetup>& setup);

  // The pool under an asset name, or null.
  [[nodiscard]] const PoolVfxObject* FindPool(std::string_view assetName) const;

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  // The pool of the effect named `baseName` (its asset name: baseName + ".vfx_setup"). A pool's
  // setup name holds no other ".", so the base name stands for the asset name one for one, and a
  // play or a return looks its pool up by the name it holds without making a text.
  [[nodiscard]] PoolVfxObject* PoolOfEffect(std::string_view baseName);
  // The base name of an asset name "<effect>.vfx_setup"; empty (the name of no pool) otherwise.
  [[nodiscard]] static std::string_view BaseOfAssetName(std::string_view assetName) noexcept;

  // By the effect's base name.
  std::unordered_map<std::string, PoolVfxObject, NameHash, std::equal_to<>> m_PooledVfxObjects;
  // The base names in the order the pools were made: the order DestroyOverflowedPooledVfx trims in.
  std::vector<std::string> m_PoolOrder;
  engine::Ref<engine::Camera> m_MainCamera;
  VfxObject::Controller m_GameDeltaTimeController;
};

}  // namespace vemlo
