#pragma once
// An editor-authored data table: a data asset holding a list of typed rows. The file holds the rows
// under "m_List", each row an object read by the row type's ReadAsset function.

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Errors.h"
#include "engine/assets/DataAsset.h"
#include "foundation/tables/TableData.h"

namespace vemlo {

template <class T>
class Table : public engine::DataAsset {
  static_assert(std::is_base_of_v<TableData, T>, "the rows of a table derive from TableData");

 public:
  Table() = default;

  // The row list itself, not a copy.
  [[nodiscard]] std::vector<T>& GetList() noexcept { return m_List; }
  [[nodiscard]] const std::vector<T>& GetList() const noexcept { return m_List; }
  void SetList(std::vector<T> list) { m_List = std::move(list); }

  void ReadFields(const engine::AssetReader& reader) override {
    DataAsset::ReadFields(reader);
    reader.Read("m_List", m_List);
  }

 protected:
  // The row at `index`; an index outside the list is an ArgumentOutOfRangeError.
  [[nodiscard]] const T& GetData(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_List.size())
      throw engine::ArgumentOutOfRangeError("Row " + std::to_string(index) + " is outside the table's " +
                                            std::to_string(m_List.size()) + " rows.");
    return m_List[static_cast<std::size_t>(index)];
  }

 private:
  std::vector<T> m_List;
};

}  // namespace vemlo
