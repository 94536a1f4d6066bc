#pragma once
// Tooling-side tables that say which assets go into an on-demand build and as what kind of entry.
// Nothing reads them at run time; the build tooling does.

#include <memory>
#include <string>

#include "content/buildinfo/OnDemandResource.h"
#include "engine/assets/DataAsset.h"
#include "foundation/tables/Table.h"

namespace vemlo {

// One row: a reference to one engine asset.
struct OnDemandResourceBuildTargetAsset : TableData {
  std::shared_ptr<engine::DataAsset> m_Asset;
};

void ReadAsset(const engine::AssetReader& reader, OnDemandResourceBuildTargetAsset& row);

class OnDemandResourceBuildTarget : public Table<OnDemandResourceBuildTargetAsset> {
 public:
  // Read by the table editor: the asset's file extensions and which windows it shows.
  static constexpr const char* EXT = ".ondemand_target";
  static constexpr const char* EXT_FULL = ".ondemand_target.asset";
  static constexpr bool CREATE_HEADER_WINDOW = true;
  static constexpr bool CREATE_PROPARTY_WINDOW = false;

  [[nodiscard]] bool IsAssetBundle() const noexcept { return m_Type == OnDemandResource::EntryType::AssetBundle; }
  // Every row's asset name followed by ";" ("a;b;"); empty for no rows. A row without an asset is a
  // NullReferenceError naming the row.
  [[nodiscard]] std::string DumpAssignedAsset() const;

  void ReadFields(const engine::AssetReader& reader) override;

  OnDemandResource::EntryType m_Type = OnDemandResource::EntryType::AssetBundle;
};

}  // namespace vemlo
