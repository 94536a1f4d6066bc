/*
 * Loads the rows and the entry type of a build target table, and joins the names of the assigned
 * assets into one text.
 */
#include "content/buildinfo/OnDemandResourceBuildTarget.h"

#include "engine/Errors.h"

namespace vemlo {

void ReadAsset(const engine::AssetReader& reader, OnDemandResourceBuildTargetAsset& row) { reader.Read("m_Asset", row.m_Asset); }

std::string OnDemandResourceBuildTarget::DumpAssignedAsset() const {
  std::string dump;
  const auto& rows = GetList();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The first row without an asset ends the dump, and the names gathered so far are lost; the
    // row number counts from 0.
    if (!rows[i].m_Asset) throw engine::NullReferenceError("Row " + std::to_string(i) + " of the build target has no asset.");
    dump += rows[i].m_Asset->Name();
    dump += ';';
  }
  return dump;
}

void OnDemandResourceBuildTarget::ReadFields(const engine::AssetReader& reader) {
  Table::ReadFields(reader);
  reader.Read("m_Type", m_Type);
}

}  // namespace vemlo
