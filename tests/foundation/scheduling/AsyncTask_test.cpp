// The thread-pool wrapper as the pump polls and finishes it, the wait list and the blocking wait.

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "SchedulingTestSupport.h"
#include "engine/threading/Cancellation.h"
#include "foundation/scheduling/AsyncTask.h"
#include "foundation/scheduling/AsyncTaskWaitList.h"

namespace vemlo {
namespace {

using testing::InnerOf;
using testing::WhatOf;
using ::testing::ElementsAre;

// Pooled work stays in the held executor until ReleaseAll, so a test decides when the work ends
// and, with Pass, when the pump notices it.
class AsyncTaskTest : public testing::SchedulingTest {
 protected:
  // The static cast relies on the base class having made the executor handed to it the current
  // one.
  AsyncTaskTest() : SchedulingTest(std::make_shared<engine::HeldExecutor>()) {
    held = std::static_pointer_cast<engine::HeldExecutor>(engine::Executor::Current());
  }
  template <class F>
  std::shared_ptr<engine::PoolTask<int>> Work(F body, engine::CancelToken token = {}) {
    return std::make_shared<engine::PoolTask<int>>(std::move(body), std::move(token));
  }
  // Journals every handler of the wrapper, with the flags it sees.
  void Watch(const std::shared_ptr<AsyncTask>& wrapper, const std::string& name) {
    // The handler holds a raw pointer because the wrapper stores the handler: a shared pointer
    // here would make the wrapper keep itself alive.
    wrapper->then([this, name, w = wrapper.get()](bool cancelled) {
      journal.Add(name + ".then(" + (cancelled ? "cancelled" : "not cancelled") + ") sucess=" + (w->IsSucess() ? "yes" : "no"));
    });
    wrapper->failed([this, name, w = wrapper.get()](Exception e) {
      // Takes the inner exception where there is one and the exception itself otherwise, so a
      // wrapped pool error and a bare one read alike in the journal.
      journal.Add(name + ".failed(" + WhatOf(InnerOf(e) ? InnerOf(e) : e) + ") failed=" + (w->IsFailed() ? "yes" : "no"));
    });
    wrapper->finished([this, name, w = wrapper.get()] { journal.Add(name + ".finished done=" + (w->IsDone() ? "yes" : "no")); });
  }
  std::shared_ptr<engine::HeldExecutor> held;
};

TEST_F(AsyncTaskTest, SuccessRunsCompletionThenFinishHandlersWithTheFlagsAlreadySet) {
  auto wrapper = AsyncTask::CreateAndRun(Work([] { return 1; }));
  Watch(wrapper, "w");
  wrapper->then<std::string>([&](bool cancelled, std::string arg) { journal.Add("bound then(" + std::to_string(cancelled) + "," + arg + ")"); },
                             "x");
  wrapper->then([&](bool) { journal.Add("second plain then"); });
  // The work is still held, so this pass finds an unfinished task and must call no handler.
  Pass();
  EXPECT_TRUE(journal.lines.empty());
  held->ReleaseAll();
  Pass();
  // Plain completion handlers run before bound ones: "second plain then" comes ahead of "bound
  // then", although it was registered after it. The 0 is the cancelled flag as std::to_string
  // prints a bool.
  EXPECT_THAT(journal.lines,
              ElementsAre("w.then(not cancelled) sucess=yes", "second plain then", "bound then(0,x)", "w.finished done=yes"));
  EXPECT_TRUE(wrapper->IsSucess());
  EXPECT_FALSE(wrapper->IsFailed());
}

TEST_F(AsyncTaskTest, AFaultedTaskRunsFailureThenFinishHandlers) {
  auto wrapper = AsyncTask::CreateAndRun(Work([]() -> int { throw std::runtime_error("pool work broke"); }));
  Watch(wrapper, "w");
  wrapper->failed<int>([&](Exception, int arg) { journal.Add("bound failed " + std::to_string(arg)); }, 4);
  wrapper->finished<int>([&](int arg) { journal.Add("bound finished " + std::to_string(arg)); }, 5);
  held->ReleaseAll();
  Pass();
  // Failure handlers come first, then finish handlers, and no completion handler runs. The inner
  // text is the one thrown by the work, so the error crossed from the executor to the handlers
  // intact.
  EXPECT_THAT(journal.lines, ElementsAre("w.failed(pool work broke) failed=yes", "bound failed 4", "w.finished done=yes", "bound finished 5"));
  EXPECT_FALSE(wrapper->IsSucess());
  EXPECT_TRUE(wrapper->IsDone());
}

TEST_F(AsyncTaskTest, AThrowingCompletionHandlerTurnsTheWrapperIntoAFailedOne) {
  auto source = std::make_shared<engine::CancelSource>();
  auto task = Work([] { return 1; });
  auto wrapper = AsyncTask::CreateAndRun(task, source);
  // The first completion handler throws, so the later ones are skipped: neither "skipped" nor
  // "w.then" may show up in the journal.
  wrapper->then([](bool) { throw std::runtime_error("completion broke"); });
  wrapper->then([&](bool) { journal.Add("skipped"); });
  Watch(wrapper, "w");
  // Failure handlers are treated differently from completion handlers: a throw from one is only
  // logged, and the next one still runs.
  wrapper->failed([](Exception) { throw std::runtime_error("failed handler broke"); });
  wrapper->failed([&](Exception) { journal.Add("next failed handler"); });
  held->ReleaseAll();
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("w.failed(completion broke) failed=yes", "next failed handler", "w.finished done=yes"));
  // Both flags hold at once. Success was set before the completion handlers ran, and the failure
  // that one of them caused does not take it back.
  EXPECT_TRUE(wrapper->IsSucess());
  EXPECT_TRUE(wrapper->IsFailed());
  // The disposals after the completion handlers were not made.
  EXPECT_FALSE(source->IsDisposed());
  EXPECT_FALSE(task->IsDisposed());
  EXPECT_THAT(log->Texts(engine::LogLevel::Error), ElementsAre("Exception in a thread-pool task's failed handler: failed handler broke"));
}

TEST_F(AsyncTaskTest, SuccessDisposesTheSourceAndTheTask) {
  auto source = std::make_shared<engine::CancelSource>();
  auto task = Work([] { return 1; });
  // The returned wrapper is dropped at once and the pass still finishes it, so a caller need not
  // hold on to it.
  AsyncTask::CreateAndRun(task, source);
  held->ReleaseAll();
  Pass();
  EXPECT_TRUE(source->IsDisposed());
  EXPECT_TRUE(task->IsDisposed());
}

TEST_F(AsyncTaskTest, ATaskHandedInStartedIsNotStartedAgain) {
  auto task = Work([] { return 1; });
  engine::InlineExecutor inline_executor;
  // The inline executor is a second executor beside the held one. Nothing held after CreateAndRun
  // therefore shows that the task was not handed over for a second start.
  task->Start(inline_executor);
  auto wrapper = AsyncTask::CreateAndRun(task);
  EXPECT_EQ(held->HeldCount(), 0u);
  Pass();
  EXPECT_TRUE(wrapper->IsSucess());
}

TEST_F(AsyncTaskTest, APassFinishesOneCompletedWrapperTheLatestAddedFirst) {
  auto first = AsyncTask::CreateAndRun(Work([] { return 1; }));
  auto second = AsyncTask::CreateAndRun(Work([] { return 2; }));
  Watch(first, "first");
  Watch(second, "second");
  held->ReleaseAll();
  // Both tasks are complete by now, yet this pass finishes only the second wrapper. Each wrapper
  // journals two lines, which makes four after the next pass.
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("second.then(not cancelled) sucess=yes", "second.finished done=yes"));
  Pass();
  EXPECT_EQ(journal.lines.size(), 4u);
  EXPECT_TRUE(first->IsDone());
}

TEST_F(AsyncTaskTest, ATimeOutCountsScaledTimeAndRequestsCancellationOnceExceeded) {
  auto source = std::make_shared<engine::CancelSource>();
  bool ran = false;
  auto work = Work(
      [&] {
        ran = true;
        return 1;
      },
      source->Token());
  auto wrapper = AsyncTask::CreateAndRun(work, source);
  wrapper->SetTimeout(2);
  Watch(wrapper, "w");
  // 0.25 is exact in binary, so eight passes add up to exactly 2 and test the boundary itself. The
  // later pass at time scale 1 brings the count to 2.25, which exceeds the time-out.
  for (int i = 0; i < 8; ++i) Pass(0.25f);  // exactly 2 s: not yet more than the time-out
  EXPECT_FALSE(source->CancelRequested());
  world.GetTime().SetTimeScale(0.0f);
  for (int i = 0; i < 20; ++i) Pass(0.25f);  // paused: no time is counted
  EXPECT_FALSE(source->CancelRequested());
  world.GetTime().SetTimeScale(1.0f);
  Pass(0.25f);
  EXPECT_TRUE(source->CancelRequested());
  // Requesting cancellation does not end the wrapper: the task is still held, and the pump has to
  // see it end first.
  EXPECT_FALSE(wrapper->IsDone());
  // The work honours the cancellation: it never runs, and the wrapper ends in the failure path.
  held->ReleaseAll();
  Pass();
  EXPECT_FALSE(ran);
  EXPECT_THAT(journal.lines, ElementsAre("w.failed(the pooled job was canceled before it ran to its end) failed=yes", "w.finished done=yes"));
}

TEST_F(AsyncTaskTest, WithoutASourceATimeOutCancelsNothing) {
  auto wrapper = AsyncTask::CreateAndRun(Work([] { return 1; }));
  wrapper->SetTimeout(1);
  // Ten passes make 2.5 s, well past the time-out of 1 s, but there is no source through which to
  // cancel, so the work still runs and succeeds.
  for (int i = 0; i < 10; ++i) Pass(0.25f);
  held->ReleaseAll();
  Pass();
  EXPECT_TRUE(wrapper->IsSucess());
}

TEST_F(AsyncTaskTest, TheWrapperMustWrapAPlatformTask) {
  // Three separate mistakes are told apart: no task to wrap, a wrapper that wraps nothing, and no
  // wrapper at all.
  EXPECT_THROW(AsyncTask::CreateAndRun(nullptr), engine::ArgumentNullError);
  EXPECT_THROW(pump->AddTask(std::make_shared<AsyncTask>()), engine::ArgumentError);
  EXPECT_THROW(pump->AddTask(nullptr), engine::ArgumentNullError);
}

// Uses a bare world instead of the fixture, because the fixture brings a pump.
TEST(AsyncTaskWithoutPumpTest, CreateAndRunNeedsThePump) {
  testing::ClassWideReset reset;
  engine::World world;
  auto task = std::make_shared<engine::PoolTask<int>>([] { return 1; });
  EXPECT_THROW(AsyncTask::CreateAndRun(task), engine::NullReferenceError);
  EXPECT_EQ(task->Status(), engine::PoolTaskStatus::Created);  // nothing was started
}

// A fake pending task that counts how often it is asked.
class Pending final : public IAsyncTask {
 public:
  Pending(bool done, bool sucess, bool failed, float progress) : done_(done), sucess_(sucess), failed_(failed), progress_(progress) {}
  // The comma operator counts the question and then returns the flag. The counter is mutable
  // because the interface's questions are const.
  bool IsDone() const override { return ++asked, done_; }
  bool IsSucess() const override { return ++asked, sucess_; }
  bool IsFailed() const override { return ++asked, failed_; }
  // Not counted, so asked covers the three state questions alone and a test may read the progress
  // first without disturbing it.
  float Progress() const override { return progress_; }
  mutable int asked = 0;

 private:
  bool done_, sucess_, failed_;
  float progress_;
};

// With no entries, "all done" and "all succeeded" hold and "one failed" does not. Progress is 0
// and not the NaN that dividing by a count of zero would give.
TEST(AsyncTaskWaitListTest, AnEmptyListIsDoneSucceededNotFailedAndAtZero) {
  AsyncTaskWaitList list;
  EXPECT_TRUE(list.IsDone());
  EXPECT_TRUE(list.IsSucess());
  EXPECT_FALSE(list.IsFailed());
  EXPECT_FLOAT_EQ(list.Progress(), 0.0f);
}

TEST(AsyncTaskWaitListTest, ItAveragesProgressAsksEveryEntryWhetherDoneAndShrinksToTheUndone) {
  AsyncTaskWaitList list(3);
  auto a = std::make_shared<Pending>(false, false, false, 0.0f);
  auto b = std::make_shared<Pending>(false, false, false, 0.5f);
  auto c = std::make_shared<Pending>(true, true, false, 1.0f);
  for (const auto& t : {a, b, c}) list.Add(t);
  // The mean of 0, 0.5 and 1 is 0.5.
  EXPECT_FLOAT_EQ(list.Progress(), 0.5f);
  EXPECT_FALSE(list.IsDone());
  EXPECT_EQ(c->asked, 1);  // asked although an earlier entry was not done
  // Drops c, the one entry that is done, and keeps a and b.
  list.Shrink();
  EXPECT_EQ(list.Count(), 2u);
}

TEST(AsyncTaskWaitListTest, IsFailedStopsAtTheFirstFailedEntry) {
  AsyncTaskWaitList list;
  auto ok = std::make_shared<Pending>(true, true, false, 1.0f);
  auto failed = std::make_shared<Pending>(true, false, true, 1.0f);
  auto after = std::make_shared<Pending>(true, true, false, 1.0f);
  for (const auto& t : {ok, failed, after}) list.Add(t);
  EXPECT_TRUE(list.IsFailed());
  // Has to be checked before the IsSucess call below, which may question the entries again.
  EXPECT_EQ(after->asked, 0);
  EXPECT_FALSE(list.IsSucess());
}

// Adds a MainthreadCaller to the fixture's world, since the wait is expected both to drain posted
// calls and to run passes.
class WaitUtilTest : public testing::SchedulingTest {
 protected:
  WaitUtilTest() { dispatcher = world.CreateEntity("Dispatcher")->Add<MainthreadCaller>(); }
  engine::Ref<MainthreadCaller> dispatcher;
};

TEST_F(WaitUtilTest, ATaskAlreadyDoneReturnsAtOnceWithoutDrainingOrPumping) {
  auto done = std::make_shared<Pending>(true, true, false, 1.0f);
  bool drained = false;
  // The call is only queued here. That it has not run after Wait shows that Wait looked at the
  // task before it touched the queue.
  MainthreadCaller::Post([&] { drained = true; });
  AsyncTaskWaitUtil::Wait(done);
  EXPECT_FALSE(drained);
}

TEST_F(WaitUtilTest, WaitingDrainsThePostsAndRunsPassesUntilTheTaskIsDone) {
  bool drained = false;
  MainthreadCaller::Post([&] { drained = true; });
  auto chain = std::make_shared<PriorityTask<int>>(testing::Counting(&journal, "c", 2));
  group->AddTask(chain, 0);
  // The test makes no pass of its own, so the chain can only get to its end through passes that
  // Wait runs.
  AsyncTaskWaitUtil::Wait(chain);
  EXPECT_TRUE(drained);
  EXPECT_TRUE(chain->IsDone());
  EXPECT_THAT(journal.lines, ElementsAre("c:1", "c:2", "c:3"));
}

TEST(AsyncTaskThreads, AWrapperOverPooledWorkThatHonoursItsTokenFailsAfterItsTimeOut) {
  testing::ClassWideReset reset;
  // A null executor here selects the shared thread pool, so the work below runs on real threads
  // and not in a held queue.
  engine::ScopedExecutor on_the_pool(nullptr);
  engine::World world;
  world.CreateEntity("Pump")->Add<AsyncTaskManager>();
  auto source = std::make_shared<engine::CancelSource>();
  const auto token = source->Token();
  auto task = std::make_shared<engine::PoolTask<int>>(
      [token]() -> int {
        // The loop has no other way out than the token's exception, so the task ends only if the
        // time-out really reaches the source.
        for (;;) {
          token.ThrowIfCanceled();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      },
      token);
  auto wrapper = AsyncTask::CreateAndRun(task, source);
  wrapper->SetTimeout(1);
  Exception error;
  wrapper->failed([&](Exception e) { error = e; });
  // A real-time limit, so that a cancellation that never arrives fails the test instead of hanging
  // it. The time-out itself counts world time, 0.25 s per step, and so passes much sooner than a
  // real second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!wrapper->IsDone() && std::chrono::steady_clock::now() < deadline) {
    world.Step(0.25f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(wrapper->IsDone());
  EXPECT_TRUE(wrapper->IsFailed());
  EXPECT_TRUE(task->WasCanceled());
  // Rethrown to check the type of the inner error, which its text alone would not prove.
  EXPECT_THROW(std::rethrow_exception(InnerOf(error)), engine::CanceledError);
}

TEST(AsyncTaskThreads, TheBlockingWaitReturnsOncePooledWorkHasBeenFinishedByThePump) {
  testing::ClassWideReset reset;
  engine::ScopedExecutor on_the_pool(nullptr);
  engine::World world;
  world.CreateEntity("Pump")->Add<AsyncTaskManager>();
  world.CreateEntity("Dispatcher")->Add<MainthreadCaller>();
  world.Step(0.0f);
  // Atomic because the releaser thread writes it while the pooled work reads it.
  std::atomic<bool> release{false};
  auto wrapper = AsyncTask::CreateAndRun(std::make_shared<engine::PoolTask<int>>([&release] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 3;
  }));
  bool completed = false;
  wrapper->then([&](bool) { completed = true; });
  // A second thread has to open the gate, because this one is blocked inside Wait. The delay makes
  // it likely that Wait really has to wait.
  std::thread releaser([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  AsyncTaskWaitUtil::Wait(wrapper);
  // A std::thread that is still joinable when destroyed terminates the program, and the thread
  // also refers to the local release flag.
  releaser.join();
  EXPECT_TRUE(completed);
  EXPECT_TRUE(wrapper->IsSucess());
}

}  // namespace
}  // namespace vemlo
