/*
 * Renews an expired shared token record in place through a host-supplied task, keeping at most one
 * unfinished refresh per record.
 */
#include "content/download/GoogleAuthRefresh.h"

namespace vemlo {

std::shared_ptr<GoogleAuthRefresh::AuthTask> GoogleAuthRefresh::RefreshIfExpired(PriorityTaskGroup& group, Creator* creator,
                                                                                 const std::shared_ptr<GoogleAuthResult>& shared) {
  if (!creator || !shared || !shared->IsExpired()) return nullptr;
  if (auto pending = std::static_pointer_cast<AuthTask>(shared->m_PendingRefresh.lock()); pending && !pending->IsDone()) return pending;
  auto task = creator->Create();
  if (!task) return nullptr;
  // A weak reference, so a pending refresh does not keep alive a record its owners have dropped;
  // the update is then skipped.
  const std::weak_ptr<GoogleAuthResult> record = shared;
  task->then([record](std::shared_ptr<GoogleAuthResult> fresh) {
    if (const auto target = record.lock(); target && fresh && fresh->OK) target->Update(*fresh);
  });
  shared->m_PendingRefresh = task;
  group.AddTask(task, REFRESH_PRIORITY);
  return task;
}

}  // namespace vemlo
