#pragma once
// An effect's setup, authored as a data asset named "<effect>.vfx_setup": the templates it is built
// from, its pool sizes, how it follows its target, its clock and its duration. In the file, the
// templates are named by the names of template roots made in the world (World::CreateTemplate); an
// unknown name is a format error that names the field.

#include <string>

#include "engine/Entity.h"
#include "engine/assets/DataAsset.h"
#include "engine/math/Vector3.h"
#include "presentation/effects/VfxObject.h"

namespace vemlo {

class VfxSetup : public engine::DataAsset {
 public:
  static constexpr const char* ASSET_SUFFIX = ".vfx_setup";

  void ReadFields(const engine::AssetReader& reader) override;

  engine::Ref<engine::Entity> m_Template;
  engine::Ref<engine::Entity> m_EndTemplate;
  int m_NumInitialLoad = 1;
  int m_MaxNumPool = -1;
  VfxObject::E_CONSTRAINT_TYPE m_ConstraintType = VfxObject::E_CONSTRAINT_TYPE::NONE;
  std::string m_ConstraintJointName;
  VfxObject::E_DELTA_TIME_TYPE m_DeltaTimeType = VfxObject::E_DELTA_TIME_TYPE::DEFAULT;
  engine::Vector3 m_PositionOffset;
  engine::Vector3 m_RotationOffset;
  engine::Vector3 m_ScaleOffset{1.0f, 1.0f, 1.0f};
  VfxObject::E_OFFSET_ORDER m_OffsetOrder = VfxObject::E_OFFSET_ORDER::ROTATION_POSITION;
  VfxObject::E_ROTATION_CONSTRAINT_TYPE m_RotationConstraintType = VfxObject::E_ROTATION_CONSTRAINT_TYPE::DEFAULT;
  bool m_IgnoreParentScale = false;
  VfxObject::E_BILLBOARD_TYPE m_BillboardType = VfxObject::E_BILLBOARD_TYPE::NONE;
  float m_BillboardOffset = 0.0f;
  float m_Duration = 0.0f;
  VfxObject::E_STOP_TYPE m_StopType = VfxObject::E_STOP_TYPE::DEFAULT;
};

// The effect's base name: the asset name cut before its first ".".
[[nodiscard]] std::string VfxBaseName(const std::string& assetName);

}  // namespace vemlo
