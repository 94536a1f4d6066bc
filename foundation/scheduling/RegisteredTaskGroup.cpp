/*
 * Ties a task group to the pump through a disposable token, given up before each re-registration
 * or renewal.
 */
#include "foundation/scheduling/RegisteredTaskGroup.h"

namespace vemlo {

RegisteredTaskGroup::RegisteredTaskGroup(int parallelLimit)
    : m_ParallelLimit(parallelLimit), m_Group(std::make_shared<PriorityTaskGroup>(parallelLimit)) {}

bool RegisteredTaskGroup::Register() {
  const auto pump = AsyncTaskManager::GetInstance().Lock();
  if (!pump) return false;
  Unregister();
  m_Registration = pump->RegisterTaskGroup(m_Group);
  return true;
}

void RegisteredTaskGroup::Unregister() {
  // Dropping the token alone would leave the group registered.
  if (m_Registration) m_Registration->Dispose();
  m_Registration.reset();
}

void RegisteredTaskGroup::Renew() {
  // Otherwise IsRegistered would stay true for a group the pump never received.
  Unregister();
  m_Group = std::make_shared<PriorityTaskGroup>(m_ParallelLimit);
}

}  // namespace vemlo
