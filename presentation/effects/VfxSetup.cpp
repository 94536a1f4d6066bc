/*
 * Fills an effect setup from its data asset. Reading runs the base class first, then turns the two
 * template names into entity references by searching the current world's template roots, and then
 * reads the plain settings one by one. The templates must therefore stand in the world before a
 * setup that names them is read.
 */
#include "presentation/effects/VfxSetup.h"

#include "engine/Errors.h"
#include "engine/World.h"

namespace vemlo {

namespace {

// A template root of the current world by name; none for an empty name.
engine::Ref<engine::Entity> ReadTemplate(const engine::AssetReader& reader, std::string_view member) {
  // A member left out or written as null means no template, as the empty name below does; only a
  // name without a match is an error.
  if (!reader.Has(member) || reader.Member(member).Json().is_null()) return nullptr;
  std::string name;
  reader.Read(member, name);
  if (name.empty()) return nullptr;
  // The first root with the name wins if several share it.
  for (const auto& root : engine::World::Current().TemplateRoots())
    if (root && root->Name() == name) return root;
  throw engine::FormatError(std::string(reader.AssetPath()) + ": " + std::string(member) + " names template '" + name +
                            "', which the world does not have.");
}

}  // namespace

// "spark.vfx_setup" gives "spark"; a name without "." comes back whole, since substr then runs to
// the end.
std::string VfxBaseName(const std::string& assetName) { return assetName.substr(0, assetName.find('.')); }

void VfxSetup::ReadFields(const engine::AssetReader& reader) {
  DataAsset::ReadFields(reader);
  m_Template = ReadTemplate(reader, "m_Template");
  m_EndTemplate = ReadTemplate(reader, "m_EndTemplate");
  reader.Read("m_NumInitialLoad", m_NumInitialLoad);
  reader.Read("m_MaxNumPool", m_MaxNumPool);
  reader.Read("m_ConstraintType", m_ConstraintType);
  reader.Read("m_ConstraintJointName", m_ConstraintJointName);
  reader.Read("m_DeltaTimeType", m_DeltaTimeType);
  reader.Read("m_PositionOffset", m_PositionOffset);
  reader.Read("m_RotationOffset", m_RotationOffset);
  reader.Read("m_ScaleOffset", m_ScaleOffset);
  reader.Read("m_OffsetOrder", m_OffsetOrder);
  reader.Read("m_RotationConstraintType", m_RotationConstraintType);
  reader.Read("m_IgnoreParentScale", m_IgnoreParentScale);
  reader.Read("m_BillboardType", m_BillboardType);
  reader.Read("m_BillboardOffset", m_BillboardOffset);
  reader.Read("m_Duration", m_Duration);
  reader.Read("m_StopType", m_StopType);
}

}  // namespace vemlo
