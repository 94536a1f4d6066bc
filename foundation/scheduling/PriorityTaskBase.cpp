#include "foundation/scheduling/PriorityTaskBase.h"

namespace vemlo {

std::shared_ptr<PriorityTaskBase> PriorityTaskBase::Root() const {
  // Null while a task under construction is its own root: it is not shared-owned yet.
  if (m_RootIsSelf) return std::const_pointer_cast<PriorityTaskBase>(weak_from_this().lock());
  return m_Root.lock();
}

void PriorityTaskBase::SetRoot(const std::shared_ptr<PriorityTaskBase>& root) {
  m_RootIsSelf = root.get() == this;
  m_Root.reset();
  m_RootUntilStarted.reset();
  if (m_RootIsSelf) return;
  m_Root = root;
  if (root && !root->m_IsTaskStarted) m_RootUntilStarted = root;
}

void PriorityTaskBase::MarkedAsStarted() {
  ForEachInChain([](PriorityTaskBase& task) {
    task.m_IsTaskStarted = true;
    task.m_RootUntilStarted.reset();  // the group holds the root from now on
  });
}

void PriorityTaskBase::LetGoOfRoot() noexcept {
  ForEachInChain([](PriorityTaskBase& task) noexcept { task.m_RootUntilStarted.reset(); });
}

}  // namespace vemlo
