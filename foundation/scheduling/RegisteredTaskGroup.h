#pragma once
// A system's own priority-task group and its registration with the per-frame pump, which the
// systems that run their work in a group of their own share: the owner makes it with the group's
// parallel-run limit, registers it once the pump can serve it, and unregisters it when its work
// stops (chains still queued are then never stepped). Dropping it leaves the registration as it
// is: the owner says when its group stops. Reads as the group it holds (`->`, `*`).
//
// Main thread.

#include <memory>

#include "foundation/scheduling/AsyncTaskManager.h"
#include "foundation/scheduling/PriorityTaskGroup.h"

namespace vemlo {

class RegisteredTaskGroup {
 public:
  explicit RegisteredTaskGroup(int parallelLimit);
  RegisteredTaskGroup(const RegisteredTaskGroup&) = delete;
  RegisteredTaskGroup& operator=(const RegisteredTaskGroup&) = delete;

  [[nodiscard]] const std::shared_ptr<PriorityTaskGroup>& Group() const noexcept { return m_Group; }
  PriorityTaskGroup* operator->() const noexcept { return m_Group.get(); }
  PriorityTaskGroup& operator*() const noexcept { return *m_Group; }
  [[nodiscard]] int ParallelLimit() const noexcept { return m_ParallelLimit; }

  // Registers the group with the live pump, in place of an earlier registration of it (served
  // once per pass, never twice). False, and nothing registered, when no pump is live.
  [[nodiscard]] bool Register();
  // The pump stops serving the group; nothing when it is not registered.
  void Unregister();
  [[nodiscard]] bool IsRegistered() const noexcept { return m_Registration != nullptr; }
  // Unregisters and puts a new empty group of the same limit in place: the old one goes with the
  // chains it holds.
  void Renew();

 private:
  int m_ParallelLimit;
  std::shared_ptr<PriorityTaskGroup> m_Group;
  std::shared_ptr<AsyncTaskManager::GroupToken> m_Registration;
};

}  // namespace vemlo
