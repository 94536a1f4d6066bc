/*
 * Presents several pending tasks as one and blocks the main thread on a task. The list stores no
 * state of its own: each answer is worked out from the current entries. Wait drives the dispatcher
 * and the pump itself, because the frames that would step them are held up meanwhile.
 */
#include "foundation/scheduling/AsyncTaskWaitList.h"

#include <algorithm>
#include <chrono>

#include "engine/Errors.h"
#include "engine/threading/CurrentThread.h"
#include "foundation/dispatch/MainthreadCaller.h"
#include "foundation/scheduling/AsyncTaskManager.h"

namespace vemlo {

void AsyncTaskWaitList::Add(std::shared_ptr<IAsyncTask> task) {
  if (!task) throw engine::ArgumentNullError("A waited task cannot be null.");
  m_List.push_back(std::move(task));
}

bool AsyncTaskWaitList::IsDone() const {
  bool done = true;
  // The call stands left of && so that a false done cannot short-circuit it.
  for (const auto& task : m_List) done = task->IsDone() && done;  // asks every entry
  return done;
}

bool AsyncTaskWaitList::IsSucess() const {
  return std::all_of(m_List.begin(), m_List.end(), [](const auto& task) { return task->IsSucess(); });
}

bool AsyncTaskWaitList::IsFailed() const {
  return std::any_of(m_List.begin(), m_List.end(), [](const auto& task) { return task->IsFailed(); });
}

float AsyncTaskWaitList::Progress() const {
  if (m_List.empty()) return 0.0f;
  float sum = 0.0f;
  for (const auto& task : m_List) sum += task->Progress();
  return sum / static_cast<float>(m_List.size());
}

void AsyncTaskWaitList::Shrink() {
  // Failed entries that are done go too, so IsFailed() must be read first: a list emptied here
  // reports success.
  std::erase_if(m_List, [](const auto& task) { return task->IsDone(); });
}

void AsyncTaskWaitUtil::Wait(const std::shared_ptr<IAsyncTask>& task) {
  if (!task) throw engine::ArgumentNullError("AsyncTaskWaitUtil::Wait needs a task.");
  if (task->IsDone()) return;
  const auto dispatcher = MainthreadCaller::GetInstance().Get();
  const auto pump = AsyncTaskManager::GetInstance().Get();
  if (pump->IsInPass()) throw engine::InvalidOperationError("A task cannot be waited for inside a pump pass.");
  if (pump->ServesGroupInPass())
    throw engine::InvalidOperationError(
        "A task cannot be waited for inside the pass of a priority-task group the registered pump serves: waiting would enter that "
        "group again.");
  // A pass finishes at most one wrapper, last added first, so a completed wrapper with two
  // completed ones added after it ends on the third round.
  while (!task->IsDone()) {
    dispatcher->FrameUpdate();
    pump->FrameUpdate();
    engine::CurrentThread::Sleep(std::chrono::milliseconds(1));
  }
}

}  // namespace vemlo
