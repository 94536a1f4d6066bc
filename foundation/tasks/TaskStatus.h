#pragma once
// The statuses a framework task moves through under a task system.

#include <cstdint>

namespace vemlo {

enum class E_TASK_STATUS : std::int32_t {
  SCHEDULED = 0,          // added with DelayAdd; becomes STANDBY at the start of the next update pass
  STANDBY = 1,            // waiting for its first update; every new task starts here
  UPDATE = 2,             // updated in every update and late-update pass
  KILLED = 3,             // deleted by the next late-update pass
  DESTROYED = 4,          // finalised and its entity destroyed
  REMOVED_TEMPORARY = 5,  // leaves its category, unfinalised, at the next late-update pass
  POOLED_TEMPORARY = 6,   // out of every category, kept by its owner for reuse
};

}  // namespace vemlo
