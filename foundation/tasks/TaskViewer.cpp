/*
 * Builds a list of named views onto the registered TaskSystem's categories. SetEnumTypeName has to
 * supply the names before UpdateTaskViewInfoList can pair them with nodes by category number, and
 * GetTasks then searches the result.
 */
#include "foundation/tasks/TaskViewer.h"

#include "engine/Errors.h"
#include "engine/types/TypeRegistry.h"
#include "foundation/tasks/TaskSystem.h"

namespace vemlo {

engine::Type TaskViewer::GetType(std::string_view moduleName, std::string_view typeName) {
  try {
    return engine::TypeRegistry::LoadModule(std::string(moduleName)).Find(typeName);
  } catch (const std::exception&) {
    return {};
  }
}

void TaskViewer::SetEnumTypeName(std::string_view typeName) {
  const auto type = GetType(ASSEMBLY_NAME, typeName);
  if (type.IsEnum()) {
    m_EnumNames = type.EnumNames();
    m_EnumType = type;
  } else {
    m_EnumType = {};
    m_EnumNames.clear();
  }
}

void TaskViewer::UpdateTaskViewInfoList() {
  if (m_EnumNames.empty()) return;
  const auto system = TaskSystem::GetInstance().Lock();
  if (!system) return;
  // Cleared after the checks above, so an early return leaves the previous view in place.
  m_TaskViewInfoList.clear();
  for (const auto& node : system->GetAllRootNodes()) {
    const auto category = static_cast<std::size_t>(node->m_Category);
    // With three names, category 3 throws, and the entries for 0 to 2 are already in the view.
    if (node->m_Category < 0 || category >= m_EnumNames.size())
      throw engine::ArgumentOutOfRangeError("No category name for category " + std::to_string(node->m_Category) + ".");
    // The aliasing shared_ptr points at the node's list but shares ownership of the node, so a
    // view keeps its node alive.
    m_TaskViewInfoList.push_back(TaskViewInfo{std::shared_ptr<const std::vector<engine::Ref<Task>>>(node, &node->m_Tasks),
                                              m_EnumNames[category], node->m_Category});
  }
}

std::shared_ptr<const std::vector<engine::Ref<Task>>> TaskViewer::GetTasks(int categoryId) const {
  for (const auto& info : m_TaskViewInfoList)
    if (info.m_CategoryId == categoryId) return info.m_Tasks;
  return std::make_shared<const std::vector<engine::Ref<Task>>>();
}

}  // namespace vemlo
