/*
 * Marks a component task DESTROYED before requesting its entity's destruction, so a repeated call
 * returns early.
 */
#include "foundation/tasks/TaskComponent.h"

#include "engine/World.h"

namespace vemlo {

void TaskComponent::DestroyEntity() {
  if (TaskStatus() == E_TASK_STATUS::DESTROYED) return;
  SetTaskStatus(E_TASK_STATUS::DESTROYED);
  GetWorld().Destroy(EntityRef());
}

}  // namespace vemlo
