#pragma once
// One pooled instance of an effect: a component on an entity named after its effect, owning the
// sub-object built from the effect's template and, optionally, the end sub-object built from its end
// template. It goes PLAYING → STOPED → back to its pool (or straight back when its sub-object ends by
// itself while playing), follows its target in its late update, and counts its own clock.
//
// Its owner calls VfxUpdate and then VfxLateUpdate once per frame on every effect it has played.
//
// Index: enumerations · building · playing and stopping · following and placing · renderers · state

#include <cstdint>
#include <limits>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Entity.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/particles/ParticleRenderer.h"

namespace vemlo {

class DeltaTimeController;
class VfxSetup;

class VfxObject : public engine::Component {
 public:
  // [SECTION] enumerations
  enum class E_PHASE : std::int32_t { PLAYING = 0, STOPED = 1, POOLED = 2 };
  enum class E_CONSTRAINT_TYPE : std::int32_t { NONE = 0, CONTINUOUS = 1, INSTANT = 2 };
  enum class E_ROTATION_CONSTRAINT_TYPE : std::int32_t { DEFAULT = 0, NO_CONSTRAINT = 1, ROOT_JOINT = 2 };
  enum class E_OFFSET_ORDER : std::int32_t { ROTATION_POSITION = 0, POSITION_ROTATION = 1 };
  enum class E_BILLBOARD_TYPE : std::int32_t { NONE = 0, BILLBOARD = 1, POSITION_ONLY = 2 };
  enum class E_STOP_TYPE : std::int32_t { DEFAULT = 0, FORCE_STOP = 1 };
  enum class E_DELTA_TIME_TYPE : std::int32_t { DEFAULT = 0, GAME = 1, MASTER = 2 };

  static constexpr const char* ROOT_JOINT_NAME = "Root";

  class VfxSubObject;
  using Controller = std::shared_ptr<DeltaTimeController>;

  // [SECTION] building
  // A new effect entity named after the setup's base name. A setup without a template gets an empty
  // sub-object "dummy" under the effect; either way the effect waits POOLED and inactive.
  static engine::Ref<VfxObject> GenerateVfxObject(const std::shared_ptr<const VfxSetup>& setup);
  // A clone of `entityTemplate` set up as a sub-object (inactive) under the effect's entity.
  static engine::Ref<VfxSubObject> GenerateVfxSubObject(VfxObject& vfxObject, const engine::Ref<engine::Entity>& entityTemplate);
  static engine::Ref<VfxObject> GenerateDummyVfxObject();

  // [SECTION] playing and stopping
  void Play(const engine::Ref<engine::Entity>& parent, Controller controller);
  void VfxUpdate();
  void VfxLateUpdate();
  void Stop();
  // Also ends an end sub-object that never played, so a force-stopped effect goes back to its pool.
  void ForceStop();
  [[nodiscard]] bool IsActive() const noexcept { return m_IsActive; }

  // [SECTION] following and placing
  void SetConstraint(const engine::Ref<engine::Entity>& parent, Controller controller);
  void SetConstraint(const engine::Ref<engine::Entity>& parent);
  void SetConstraint(E_CONSTRAINT_TYPE type, const engine::Ref<engine::Entity>& parent, Controller controller);
  void SetConstraint(E_CONSTRAINT_TYPE type, const engine::Ref<engine::Entity>& parent, Controller controller,
                     const engine::Vector3& position, const engine::Quaternion& rotation, const engine::Vector3& scale,
                     E_OFFSET_ORDER order);
  void SetConstraint(E_CONSTRAINT_TYPE type, const engine::Ref<engine::Entity>& parent, Controller controller,
                     const engine::Vector3& position, const engine::Vector3& rotationEuler, const engine::Vector3& scale,
                     E_OFFSET_ORDER order);
  void SetConstraint(E_CONSTRAINT_TYPE type, const engine::Ref<engine::Entity>& parent, Controller controller,
                     E_BILLBOARD_TYPE billboardType, float billboardOffset);
  void SetConstraint(E_CONSTRAINT_TYPE type, const engine::Ref<engine::Entity>& parent, Controller controller,
                     const engine::Vector3& position, const engine::Quaternion& rotation, const engine::Vector3& scale,
                     E_OFFSET_ORDER order, E_BILLBOARD_TYPE billboardType, float billboardOffset);
  void SetConstraint(E_CONSTRAINT_TYPE type, const engine::Ref<engine::Entity>& parent, Controller controller,
                     const engine::Vector3& position, const engine::Vector3& rotationEuler, const engine::Vector3& scale,
                     E_OFFSET_ORDER order, E_BILLBOARD_TYPE billboardType, float billboardOffset);

  void SetOffsets(const engine::Vector3& position, const engine::Quaternion& rotation, const engine::Vector3& scale,
                  E_OFFSET_ORDER order, bool shouldUpdateTransform);
  void SetOffsets(const engine::Vector3& position, const engine::Quaternion& rotation, const engine::Vector3& scale,
                  E_OFFSET_ORDER order);
  void SetOffsets(const engine::Vector3& position, const engine::Vector3& rotationEuler, const engine::Vector3& scale,
                  E_OFFSET_ORDER order);
  void SetOffsets(const engine::Vector3& position, const engine::Quaternion& rotation, const engine::Vector3& scale,
                  E_OFFSET_ORDER order, E_BILLBOARD_TYPE billboardType, float billboardOffset);
  void SetOffsets(const engine::Vector3& position, const engine::Vector3& rotationEuler, const engine::Vector3& scale,
                  E_OFFSET_ORDER order, E_BILLBOARD_TYPE billboardType, float billboardOffset);
  void SetBillboard(E_BILLBOARD_TYPE type, float offset, bool shouldUpdateTransform);
  void SetBillboard(E_BILLBOARD_TYPE type, float offset);
  void SetDeltaTimeController(Controller controller);
  void IgnoreParentRotation(bool flag);
  void IgnoreParentScale(bool flag) noexcept { m_IsIgnoreParentScale = flag; }
  [[nodiscard]] static engine::Vector3 ReplaceZeroWithOne(engine::Vector3 vector);
  // Places the entity at its targets with its offsets and billboard.
  void FollowConstraintTarget();

  // [SECTION] renderers
  void CacheRenderers();
  void SetLayer(int layer);
  void SetSortingOrder(int sortingLayerId);

  // [SECTION] state
  [[nodiscard]] E_PHASE GetPhase() const noexcept { return m_Phase; }
  [[nodiscard]] const std::shared_ptr<const VfxSetup>& GetSetup() const noexcept { return m_VfxSetup; }
  [[nodiscard]] engine::Ref<VfxSubObject> GetSubObject() const;
  [[nodiscard]] engine::Ref<VfxSubObject> GetEndSubObject() const;
  [[nodiscard]] const engine::Ref<engine::Entity>& GetPositionConstraintTarget() const noexcept { return m_PositionConstraintTarget; }
  [[nodiscard]] const engine::Ref<engine::Entity>& GetRotationConstraintTarget() const noexcept { return m_RotationConstraintTarget; }
  [[nodiscard]] const Controller& GetDeltaTimeController() const noexcept { return m_DeltaTimeController; }
  [[nodiscard]] E_CONSTRAINT_TYPE GetConstraintType() const noexcept { return m_ConstraintType; }
  [[nodiscard]] engine::Vector3 GetScaleOffset() const noexcept { return m_ScaleOffset; }
  [[nodiscard]] float GetTimer() const noexcept { return m_Timer; }
  [[nodiscard]] const std::vector<engine::Ref<engine::ParticleRenderer>>* GetRenderers() const noexcept {
    return m_ParticleSystems ? &*m_ParticleSystems : nullptr;
  }

 protected:
  void PlayEndVfx();
  // The non-public form of the explicit overloads: a rotation parent of its own, and placing only
  // when asked.
  void SetConstraint(E_CONSTRAINT_TYPE type, const engine::Ref<engine::Entity>& parent,
                     const engine::Ref<engine::Entity>& rotationParent, Controller controller,
                     bool shouldUpdateTransform);

 private:
  void StoreController(Controller controller);
  void ReturnToSystem();

  E_PHASE m_Phase = E_PHASE::POOLED;
  std::shared_ptr<const VfxSetup> m_VfxSetup;
  E_CONSTRAINT_TYPE m_ConstraintType = E_CONSTRAINT_TYPE::NONE;
  E_DELTA_TIME_TYPE m_DeltaTimeType = E_DELTA_TIME_TYPE::DEFAULT;
  // Held rather than referred to (each is a component of a child entity, which may be destroyed
  // from outside): a play, a stop and a step ask only whether it was destroyed.
  std::shared_ptr<VfxSubObject> m_SubObject;
  std::shared_ptr<VfxSubObject> m_EndSubObject;
  engine::Ref<engine::Entity> m_PositionConstraintTarget;
  engine::Ref<engine::Entity> m_RotationConstraintTarget;
  Controller m_DeltaTimeController;
  float m_DeltaTimeSecondAccumulated = 0.0f;
  engine::Vector3 m_PositionOffset;
  engine::Quaternion m_RotatinoOffset = engine::Quaternion::Identity();
  // The setup's rotation offset in degrees that m_RotatinoOffset was last made from, bit for bit:
  // a replay of the same setup reuses the rotation rather than working it out again.
  std::optional<engine::Vector3> m_RotationOffsetDegrees;
  engine::Vector3 m_ScaleOffset{1.0f, 1.0f, 1.0f};
  E_OFFSET_ORDER m_OffsetOrder = E_OFFSET_ORDER::ROTATION_POSITION;
  bool m_IsIgnoreParentScale = false;
  E_BILLBOARD_TYPE m_BillboardType = E_BILLBOARD_TYPE::NONE;
  float m_BillboardOffset = 0.0f;
  float m_Duration = 0.0f;
  float m_Timer = 0.0f;
  E_STOP_TYPE m_StopType = E_STOP_TYPE::DEFAULT;
  bool m_IsActive = false;
  std::optional<std::vector<engine::Ref<engine::ParticleRenderer>>> m_ParticleSystems;
  // A handle to itself for the trip back to its pool, made once (empty until then).
  engine::Ref<VfxObject> m_Self;
};

}  // namespace vemlo
