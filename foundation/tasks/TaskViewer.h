#pragma once
// A debug view of the registered TaskSystem's categories, named by an enumeration of the game's code
// module whose value names label the categories in index order.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Object.h"
#include "engine/types/Type.h"
#include "foundation/tasks/Task.h"

namespace vemlo {

struct TaskViewInfo {
  // The category's own task list, live (not a copy).
  std::shared_ptr<const std::vector<engine::Ref<Task>>> m_Tasks;
  std::string m_CategoryName;
  int m_CategoryId = 0;
};

class TaskViewer {
 public:
  // The name of the game's code module.
  static constexpr std::string_view ASSEMBLY_NAME = "game";

  // Takes the category names from the enumeration of that name in the game's module; a name that is
  // not an enumeration there clears both the type and the names.
  void SetEnumTypeName(std::string_view typeName);
  // Rebuilds the view from the registered TaskSystem: nothing without names or without a live system.
  // Every category index needs a name (ArgumentOutOfRangeError otherwise).
  void UpdateTaskViewInfoList();
  // The task list of the first category with that id, or a new empty list.
  [[nodiscard]] std::shared_ptr<const std::vector<engine::Ref<Task>>> GetTasks(int categoryId) const;

  [[nodiscard]] engine::Type EnumType() const noexcept { return m_EnumType; }
  [[nodiscard]] const std::vector<TaskViewInfo>& TaskViewInfoList() const noexcept { return m_TaskViewInfoList; }
  [[nodiscard]] const std::vector<std::string>& EnumNames() const noexcept { return m_EnumNames; }

  // The type of that name in that module; none on any failure.
  [[nodiscard]] static engine::Type GetType(std::string_view moduleName, std::string_view typeName);

 private:
  std::vector<std::string> m_EnumNames;
  std::vector<TaskViewInfo> m_TaskViewInfoList;
  engine::Type m_EnumType;
};

}  // namespace vemlo
