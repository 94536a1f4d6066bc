#pragma once
// Preset parameter names and kinds for authoring flows; nothing reads it at run time.

#include <string>

#include "foundation/tables/Table.h"
#include "presentation/fsm/FsmFlow.h"

namespace vemlo {

struct FsmParameterPresetTableData : TableData {
  FsmFlow::E_PARAMETER_TYPE m_Type = FsmFlow::E_PARAMETER_TYPE::INT;
  std::string m_ParameterName;
};

inline void ReadAsset(const engine::AssetReader& reader, FsmParameterPresetTableData& row) {
  reader.Read("m_Type", row.m_Type);
  reader.Read("m_ParameterName", row.m_ParameterName);
}

class FsmParameterPresetTable : public Table<FsmParameterPresetTableData> {
 public:
  // Read by the table editor: the asset's file extension and which windows it shows.
  static constexpr const char* m_Ext = ".fsmpreset";
  static constexpr bool m_CreateHeaderWindow = true;
  static constexpr bool m_CreatePropertyWindow = true;
};

}  // namespace vemlo
