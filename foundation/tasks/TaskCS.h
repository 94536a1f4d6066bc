#pragma once
// A plain-object task for TaskSystem2. Whoever creates it owns it; the scheduler keeps it alive while
// it is listed.

#include "foundation/tasks/ITask.h"

namespace vemlo {

class TaskCS : public internal::StoredTask<internal::PlainObject> {};

}  // namespace vemlo
