#pragma once
// The sample table: a model for authored tables and the table editor's settings.

#include <string>

#include "foundation/tables/Table.h"

namespace vemlo {

struct TableSampleData : TableData {
  std::string m_Comment;
  int m_Parameter0 = 0;
};

inline void ReadAsset(const engine::AssetReader& reader, TableSampleData& row) {
  reader.Read("m_Comment", row.m_Comment);
  reader.Read("m_Parameter0", row.m_Parameter0);
}

class TableSample : public Table<TableSampleData> {
 public:
  // Read by the table editor: the asset's file extension and which windows it shows.
  static constexpr const char* EXT = ".tbl2";
  static constexpr bool CREATE_HEADER_WINDOW = true;
  static constexpr bool CREATE_PROPARTY_WINDOW = true;

  void ReadFields(const engine::AssetReader& reader) override {
    Table::ReadFields(reader);
    reader.Read("m_Value0", m_Value0);
  }

  int m_Value0 = 0;
};

}  // namespace vemlo
