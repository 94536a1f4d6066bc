#pragma once
// A scene-component task for TaskSystem2.

#include "engine/Component.h"
#include "foundation/tasks/ITask.h"

namespace vemlo {

class TaskComponent : public internal::StoredTask<engine::Component> {
 public:
  // DESTROYED, then the component's entity is destroyed (at the end of the frame); once only.
  void DestroyEntity();

 protected:
  void OnCreated() override {}
};

}  // namespace vemlo
