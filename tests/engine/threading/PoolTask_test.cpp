/*
 * Checks how a task moves from created through queued to succeeded, failed or cancelled, and how
 * its executor and cancel token steer that. The fixture makes a held executor the current one, so
 * a started task stays queued until the test releases it and its states can be observed without
 * relying on timing. The last two tests use real threads and bound their waits for progress.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "ThreadTestSupport.h"
#include "engine/threading/Cancellation.h"
#include "engine/threading/Executor.h"
#include "engine/threading/PoolTask.h"

namespace engine {
namespace {

// The cause inside a task's AggregateError, as text.
std::string CauseOf(const PoolTaskBase& task) {
  // Wait raises for a cancelled task as well as for a failed one, so both give their cause here.
  // This call has no time bound, so a held job must be released before asking.
  try {
    task.Wait();
  } catch (const AggregateError& e) {
    return DescribeError(e.InnerError());
  }
  return "no error";
}

class PoolTaskTest : public ::testing::Test {
 protected:
  // Declared before the scope, which is built from it and is destroyed first.
  std::shared_ptr<HeldExecutor> held = std::make_shared<HeldExecutor>();
  ScopedExecutor scope{held};
};

TEST_F(PoolTaskTest, ATaskStartsOnceAndIsPolledWithoutBlocking) {
  PoolTask<int> task([] { return 21 * 2; });
  EXPECT_EQ(task.Status(), PoolTaskStatus::Created);
  task.Start();
  EXPECT_EQ(task.Status(), PoolTaskStatus::Queued);
  EXPECT_THROW(task.Start(), InvalidOperationError);
  EXPECT_FALSE(task.HasEnded());
  // Nothing runs the held job during this wait, so the bound runs out and the result is false.
  EXPECT_FALSE(task.Wait(std::chrono::milliseconds(1)));
  EXPECT_EQ(held->ReleaseAll(), 1u);
  EXPECT_TRUE(task.HasSucceeded());
  EXPECT_EQ(task.Result(), 42);
  EXPECT_EQ(task.Failure(), nullptr);
}

TEST_F(PoolTaskTest, AFaultedTaskRaisesTheSameAggregateErrorWrappingTheCause) {
  PoolTask<int> task([]() -> int { throw std::runtime_error("no disk"); });
  task.Start();
  held->ReleaseAll();
  EXPECT_TRUE(task.HasFailed());
  EXPECT_EQ(CauseOf(task), "no disk");
  EXPECT_THROW((void)task.Result(), AggregateError);
  // Asking twice gives the same stored error, not a new wrapper for each call.
  EXPECT_EQ(task.Failure(), task.Failure());
  EXPECT_NE(task.Failure(), nullptr);
}

TEST_F(PoolTaskTest, CancellationBeforeTheBodyRunsCancelsTheTaskWithoutRunningIt) {
  CancelSource source;
  bool ran = false;
  PoolTask<int> task(
      [&] {
        ran = true;
        return 1;
      },
      source.Token());
  // The cancel falls between queueing and running, so the token has to be looked at again when the
  // job is released.
  task.Start();
  source.Cancel();
  held->ReleaseAll();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(task.WasCanceled());
  EXPECT_TRUE(task.HasEnded());
  EXPECT_EQ(CauseOf(task), JobCanceledError().what());
}

TEST_F(PoolTaskTest, ABodyRaisingItsOwnTokensCancellationIsCancelledAndAnyOtherIsFaulted) {
  CancelSource own;
  CancelSource other;
  own.Cancel();
  other.Cancel();
  // The own token is checked again before the body runs, so give it a fresh source to cancel in the body.
  CancelSource inside;
  // Both bodies raise a token's cancellation. This one raises that of the token it was given and
  // counts as cancelled; the other was given no token, so the same kind of exception counts as a
  // failure.
  PoolTask<int> honours(
      [&]() -> int {
        inside.Cancel();
        inside.Token().ThrowIfCanceled();
        return 0;
      },
      inside.Token());
  PoolTask<int> foreign([&]() -> int {
    other.Token().ThrowIfCanceled();
    return 0;
  });
  honours.Start();
  foreign.Start();
  held->ReleaseAll();
  EXPECT_TRUE(honours.WasCanceled());
  EXPECT_TRUE(foreign.HasFailed());
  EXPECT_EQ(CauseOf(foreign), CanceledError().what());
}

TEST_F(PoolTaskTest, OnlyACompletedTaskMayBeDisposed) {
  PoolTask<int> task([] { return 1; });
  EXPECT_THROW(task.Dispose(), InvalidOperationError);
  // The task has already ended when Start returns, or Dispose below would throw as it did above.
  task.Start(*std::make_shared<InlineExecutor>());
  EXPECT_EQ(held->HeldCount(), 0u);  // the executor given, not the current one
  task.Dispose();
  EXPECT_TRUE(task.IsDisposed());
  EXPECT_THROW(PoolTask<int>(nullptr), ArgumentNullError);
}

TEST(CancellationTest, ADisposedSourceCannotCancelAndADefaultTokenNeverIs) {
  CancelToken none;
  EXPECT_FALSE(none.CanBeCanceled());
  EXPECT_NO_THROW(none.ThrowIfCanceled());
  CancelSource source;
  const auto token = source.Token();
  source.Cancel();
  source.Cancel();
  EXPECT_TRUE(token.CancelRequested());
  EXPECT_THROW(token.ThrowIfCanceled(), CanceledError);
  source.Dispose();
  EXPECT_THROW(source.Cancel(), InvalidOperationError);
  EXPECT_TRUE(token.CancelRequested());
}

TEST(ExecutorTest, HeldJobsRunWhenReleasedAndAScopeRestoresTheExecutorBeforeIt) {
  const auto before = Executor::Current();
  {
    auto held = std::make_shared<HeldExecutor>();
    ScopedExecutor scope(held);
    EXPECT_EQ(Executor::Current(), held);
    std::vector<int> order;
    // The first job submits another while the release is under way. That one lands behind the job
    // already waiting, giving the order 1, 2, 3, and is part of the count of three.
    held->Submit([&] {
      order.push_back(1);
      held->Submit([&] { order.push_back(3); });
    });
    held->Submit([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(held->ReleaseAll(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(held->ReleaseNext());
  }
  EXPECT_EQ(Executor::Current(), before);
  Executor::SetCurrent(nullptr);
  EXPECT_NE(dynamic_cast<PoolExecutor*>(Executor::Current().get()), nullptr);
}

TEST(PoolTaskThreads, TheSharedPoolRunsTheBodyOffTheCallingThreadAndWaitBlocksUntilItEnds) {
  PoolTask<std::thread::id> task([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::this_thread::get_id();
  });
  task.Start();
  ASSERT_TRUE(task.Wait(testing::kThreadTestBound));
  EXPECT_NE(task.Result(), std::this_thread::get_id());
}

TEST(PoolTaskThreads, ARunningBodyThatPollsItsTokenEndsCancelled) {
  CancelSource source;
  std::atomic<bool> running{false};
  auto token = source.Token();
  // The token goes in twice: the body polls its own copy, and the task needs it to tell this
  // cancellation from a failure.
  PoolTask<int> task(
      [&running, token]() -> int {
        running = true;
        for (;;) {
          token.ThrowIfCanceled();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      },
      token);
  task.Start();
  ASSERT_TRUE(testing::WaitUntil([&] { return running.load(); }));
  // Cancelling before the body is known to run could cancel the task while still queued, which
  // would not exercise the polling.
  source.Cancel();
  ASSERT_TRUE(testing::WaitUntil([&] { return task.HasEnded(); }));
  EXPECT_TRUE(task.WasCanceled());
  EXPECT_THROW(task.Wait(), AggregateError);
}

}  // namespace
}  // namespace engine
