/*
 * Wraps a thread-pool task so that its end is reported on the main thread. CreateAndRun starts the
 * platform task if needed and queues the wrapper with the pump, whose later passes count its
 * time-out or, once the task has ended, call Finish. Handlers wait in their lists until Finish
 * raises them.
 */
#include "foundation/scheduling/AsyncTask.h"

#include "engine/Errors.h"
#include "engine/threading/CurrentThread.h"
#include "foundation/scheduling/AsyncTaskManager.h"

namespace vemlo {

std::shared_ptr<AsyncTask> AsyncTask::CreateAndRun(std::shared_ptr<engine::PoolTaskBase> task) {
  return CreateAndRun(std::move(task), nullptr);
}

std::shared_ptr<AsyncTask> AsyncTask::CreateAndRun(std::shared_ptr<engine::PoolTaskBase> task,
                                                   std::shared_ptr<engine::CancelSource> source) {
  engine::DebugCheckMainThread("AsyncTask::CreateAndRun");
  if (!task) throw engine::ArgumentNullError("AsyncTask::CreateAndRun needs a task.");
  // Fetched before the start, so a missing pump leaves the task unstarted instead of running with
  // nothing polling it.
  const auto pump = AsyncTaskManager::GetInstance().Get();  // throws when there is none
  auto wrapper = std::make_shared<AsyncTask>();
  wrapper->m_Task = std::move(task);
  wrapper->m_CancellationToken = std::move(source);
  if (wrapper->m_Task->Status() == engine::PoolTaskStatus::Created) wrapper->m_Task->Start();
  pump->AddTask(wrapper);
  return wrapper;
}

std::shared_ptr<AsyncTask> AsyncTask::then(engine::Delegate<void(bool)> callback) {
  OnCompleted.Add(std::move(callback));
  return weak_from_this().lock();
}

std::shared_ptr<AsyncTask> AsyncTask::failed(engine::Delegate<void(Exception)> callback) {
  OnFailed.Add(std::move(callback));
  return weak_from_this().lock();
}

std::shared_ptr<AsyncTask> AsyncTask::finished(engine::Delegate<void()> callback) {
  OnFinished.Add(std::move(callback));
  return weak_from_this().lock();
}

void AsyncTask::CountTimeout(float scaled_delta_time) {
  if (m_Timeout <= 0.0f || m_IsCanceled) return;
  // With a time-out of 2 and steps of 0.5, the fourth step reaches 2.0 and requests nothing; the
  // fifth, at 2.5, does.
  m_PassedTime += scaled_delta_time;
  // Nothing records the request: it is made again every pass until the task completes.
  if (m_PassedTime > m_Timeout && m_CancellationToken && !m_CancellationToken->IsDisposed()) m_CancellationToken->Cancel();
}

void AsyncTask::Finish() {
  const auto keep_alive = shared_from_this();  // a handler may drop the caller's last reference
  try {
    m_Task->Wait();
    m_IsSucess = true;
    // A cancelled task that gets past Wait() still counts as a success; only this flag tells the
    // handlers.
    const bool cancelled = m_Task->WasCanceled();
    OnCompleted.Raise(cancelled);
    if (m_CancellationToken) m_CancellationToken->Dispose();
    m_Task->Dispose();
  } catch (...) {
    const Exception error = std::current_exception();
    m_IsFailed = true;
    OnFailed.RaiseGuarded("a thread-pool task's failed handler", error);
  }
  // Set last, so completion and failed handlers still read IsDone() as false, while finished
  // handlers read true.
  m_IsDone = true;
  OnFinished.RaiseGuarded("a thread-pool task's finished handler");
}

}  // namespace vemlo
