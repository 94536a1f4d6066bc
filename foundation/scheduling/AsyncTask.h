#pragma once
// The thread-pool task wrapper: one platform task, watched from the main thread by the pump, whose
// end reaches then, failed and finished handlers like a priority task's, with an optional time-out
// (counted in scaled frame time) that requests cancellation on the wrapper's cancellation source.
//
// Unlike a priority task, the wrapper sets each end flag before that event's handlers run: a
// completion handler already reads IsSucess as true. An error raised by a completion handler turns
// the wrapper into a failed one (both IsSucess and IsFailed are then set); failed and finished
// handlers are guarded one by one (logged, and the next one runs).

#include <memory>
#include <type_traits>

#include "engine/threading/Cancellation.h"
#include "engine/threading/PoolTask.h"
#include "foundation/dispatch/CallbackList.h"
#include "foundation/scheduling/IAsyncTask.h"

namespace vemlo {

class AsyncTaskManager;

class AsyncTask final : public IFeaturePromise<AsyncTask, bool>, public IAsyncTask, public std::enable_shared_from_this<AsyncTask> {
 public:
  AsyncTask() = default;

  // Wraps the platform task, starts it on the thread pool unless it was started already, and hands
  // the wrapper to the registered pump (which must exist). Main thread only.
  static std::shared_ptr<AsyncTask> CreateAndRun(std::shared_ptr<engine::PoolTaskBase> task);
  // The same with the source that a time-out cancels.
  static std::shared_ptr<AsyncTask> CreateAndRun(std::shared_ptr<engine::PoolTaskBase> task,
                                                 std::shared_ptr<engine::CancelSource> source);

  // 0 or less: no time-out.
  void SetTimeout(int seconds) noexcept { m_Timeout = static_cast<float>(seconds); }

  // Completion handlers receive the task's cancelled flag.
  std::shared_ptr<AsyncTask> then(engine::Delegate<void(bool)> callback) override;
  template <class U>
  std::shared_ptr<AsyncTask> then(std::type_identity_t<engine::Delegate<void(bool, U)>> callback, U arg) {
    OnCompleted.template Add<U>(std::move(callback), std::move(arg));
    return weak_from_this().lock();
  }
  std::shared_ptr<AsyncTask> failed(engine::Delegate<void(Exception)> callback) override;
  template <class U>
  std::shared_ptr<AsyncTask> failed(std::type_identity_t<engine::Delegate<void(Exception, U)>> callback, U arg) {
    OnFailed.template Add<U>(std::move(callback), std::move(arg));
    return weak_from_this().lock();
  }
  std::shared_ptr<AsyncTask> finished(engine::Delegate<void()> callback) override;
  template <class U>
  std::shared_ptr<AsyncTask> finished(std::type_identity_t<engine::Delegate<void(U)>> callback, U arg) {
    OnFinished.template Add<U>(std::move(callback), std::move(arg));
    return weak_from_this().lock();
  }

  [[nodiscard]] bool IsSucess() const override { return m_IsSucess; }
  [[nodiscard]] bool IsFailed() const override { return m_IsFailed; }
  [[nodiscard]] float Progress() const override { return m_Progress; }
  [[nodiscard]] bool IsDone() const override { return m_IsDone; }

 private:
  friend class AsyncTaskManager;

  // Whether the platform task has completed (ran to completion, faulted or was cancelled).
  [[nodiscard]] bool IsTaskCompleted() const { return m_Task->HasEnded(); }
  // Counts scaled frame time while a time-out is set; past it, requests cancellation every time.
  void CountTimeout(float scaled_delta_time);
  // The end, once the platform task has completed: success or failure, then the finish.
  void Finish();

  std::shared_ptr<engine::PoolTaskBase> m_Task;
  float m_Timeout = 0.0f;
  float m_PassedTime = 0.0f;
  bool m_IsCanceled = false;  // nothing sets it; the time-out test reads it
  std::shared_ptr<engine::CancelSource> m_CancellationToken;
  // Each event's plain handlers and bound-argument invokers (OnCompleted and OnCompleted2, ...).
  CallbackList<bool> OnCompleted;
  CallbackList<Exception> OnFailed;
  CallbackList<> OnFinished;
  bool m_IsDone = false;
  bool m_IsSucess = false;
  bool m_IsFailed = false;
  float m_Progress = 0.0f;
};

class IAsyncTaskCreator {
 public:
  virtual ~IAsyncTaskCreator() = default;
  virtual std::shared_ptr<AsyncTask> Create() = 0;
};

}  // namespace vemlo
