#pragma once
// The token-refresh road of the owners that share one GoogleAuthResult with their downloaders (the
// on-demand resource manager, the master data system): before they make a downloader, a shared
// record that has expired is refreshed through the host's refresh logic, ahead of the downloads.

#include <memory>

#include "content/download/GoogleAuthResult.h"
#include "foundation/scheduling/IAsyncTask.h"
#include "foundation/scheduling/PriorityTask.h"
#include "foundation/scheduling/PriorityTaskGroup.h"

namespace vemlo {

class GoogleAuthRefresh {
 public:
  using AuthTask = PriorityTask<std::shared_ptr<GoogleAuthResult>>;
  using Creator = IPriorityTaskCreator<std::shared_ptr<GoogleAuthResult>>;

  // The refresh runs before the downloads, which the owners add at higher priority numbers.
  static constexpr int REFRESH_PRIORITY = 10;

  // When `creator` is set and `shared` has expired: adds the creator's new task to `group` at
  // priority 10, and updates `shared` with its record when that record is OK (a record that is not
  // OK is ignored). While a refresh of the same record is still pending, no second one is made:
  // its task is returned again. Returns the pending refresh, or null when none is needed.
  static std::shared_ptr<AuthTask> RefreshIfExpired(PriorityTaskGroup& group, Creator* creator, const std::shared_ptr<GoogleAuthResult>& shared);
};

}  // namespace vemlo
