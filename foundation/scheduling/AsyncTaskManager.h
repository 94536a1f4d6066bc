#pragma once
// The per-frame pump: a scene singleton that, once per frame on the main thread, finishes at most
// one completed thread-pool wrapper (and counts the others' time-outs), then serves every registered
// priority-task group in registration order. The default group of PriorityTaskManager is registered
// on the pump's first frame, after the groups registered before it.

#include <memory>
#include <vector>

#include "engine/CheckedList.h"
#include "engine/Disposable.h"
#include "foundation/scheduling/AsyncTask.h"
#include "foundation/scheduling/PriorityTaskGroup.h"
#include "foundation/singletons/Singleton.h"
#include "foundation/util/Unsubscriber.h"

namespace vemlo {

class AsyncTaskManager : public Singleton<AsyncTaskManager> {
 public:
  using GroupList = engine::CheckedList<std::shared_ptr<PriorityTaskGroup>>;
  using GroupToken = Unsubscriber<std::shared_ptr<PriorityTaskGroup>>;

  AsyncTaskManager() = default;

  // Serves the group from the next pass on; disposing the token stops that (a disposal during a
  // pass also ends the pass at its next test).
  std::shared_ptr<GroupToken> RegisterTaskGroup(std::shared_ptr<PriorityTaskGroup> group);
  // Polls the wrapper from the next pass on (AsyncTask::CreateAndRun calls this).
  void AddTask(std::shared_ptr<AsyncTask> task);

  // One pass. A pass asked for while one of this pump's is under way (from a handler) does nothing:
  // passes never nest. One asked for while a group it serves is in another pump's pass (a handler of
  // that group's chains stepping this pump) is refused with InvalidOperationError.
  void FrameUpdate();
  [[nodiscard]] bool IsInPass() const noexcept { return m_InPass; }
  // Whether a group registered with this pump is in a pass now (this pump's or another's).
  [[nodiscard]] bool ServesGroupInPass() const;

  // Disposes the default group's registration and the PriorityTaskManager instance. Nothing calls
  // it by itself: destroying the pump keeps the default group and its chains for the next pump.
  void Destroy();

 protected:
  void OnFirstFrame() override;
  void OnFrame() override { FrameUpdate(); }

 private:
  // Finishes at most one completed wrapper, from the last added backwards, and counts time-outs.
  void ServeWrappers();
  void ServeGroups();

  std::vector<std::shared_ptr<AsyncTask>> m_AsyncTasks;
  std::shared_ptr<GroupList> m_TaskGroups = std::make_shared<GroupList>();
  bool m_TaskGroupsModefied = false;
  std::shared_ptr<engine::Disposable> m_defaultTaskDispose;
  bool m_InPass = false;
};

}  // namespace vemlo
