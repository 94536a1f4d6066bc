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
  m_IsTaskStarted = true;
  m_RootUntilStarted.reset();  // the group holds the root from now on
  for (std::size_t i = 0; i < m_ChainedTasks.size(); ++i) {
    const auto follower = m_ChainedTasks[i];
    follower->MarkedAsStarted();
  }
}

}  // namespace vemlo
