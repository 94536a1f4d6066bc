// Chaining: next in each state of the predecessor, and the stage tasks that take their
// predecessor's result (two-stage) and an extra argument fixed when the chain is built (three-stage).

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SchedulingTestSupport.h"
#include "engine/threading/CurrentThread.h"

namespace vemlo {
namespace {

using testing::Counting;
using testing::InnerOf;
using testing::WhatOf;
using ::testing::ElementsAre;

// Compared word for word with the logged warnings, so the spelling here must match the text that
// next logs.
constexpr const char* kFinished = "finished task cant not add next.";
constexpr const char* kRunning = "running task cant not add next.";

class ChainTest : public testing::SchedulingTest {
 protected:
  // The routine yields value once, and the last value yielded is the result that followers
  // receive.
  std::shared_ptr<PriorityTask<int>> Root(int value) {
    return std::make_shared<PriorityTask<int>>([value]() -> engine::RoutineOf<int> { co_yield value; });
  }
  // Waiting for the root is enough to see the whole chain through, because a root is done only
  // after its followers. The ASSERT leaves this helper and not the calling test, so the test goes
  // on after a failure here.
  template <class Task>
  void Run(const std::shared_ptr<Task>& root, int priority = 0) {
    group->AddTask(root, priority);
    ASSERT_TRUE(PassUntil([&] { return root->IsDone(); }));
  }
  std::vector<std::string> Warnings() const { return log->Texts(engine::LogLevel::Warning); }
};

// --- next in each state of the predecessor

TEST_F(ChainTest, NextReturnsTheFollowerSoChainsReadLeftToRight) {
  auto a = Root(1);
  auto b = a->next(Counting(&journal, "b", 0));
  auto c = b->next(Counting(&journal, "c", 0));
  auto d = a->next(Counting(&journal, "d", 0));
  b->finished([&] { journal.Add("b finished"); });
  a->finished([&] { journal.Add("a finished"); });
  Run(a);
  // c is b's follower, not a's; a's own followers run one after the other; a ends last.
  EXPECT_THAT(journal.lines, ElementsAre("b:1", "c:1", "b finished", "d:1", "a finished"));
  // Root gives the first task of the chain, not the direct predecessor, which for c is b.
  EXPECT_EQ(c->Root(), a);
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ChainTest, AHandlerAddedAfterItsEventNeverRuns) {
  auto a = Root(1);
  Run(a);
  a->then([&](int) { journal.Add("late then"); });
  a->finished([&] { journal.Add("late finished"); });
  // Some further passes, so that a handler that was merely delayed would still show up.
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_TRUE(journal.lines.empty());
}

TEST_F(ChainTest, FollowersOfADoneTaskAreWarnedAboutAndNeverRun) {
  auto a = Root(1);
  Run(a);
  auto late = a->next(Counting(&journal, "late", 0));
  late->finished([&] { journal.Add("late finished"); });
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_TRUE(journal.lines.empty());
  // The late follower is not finished in place of being run: it stays undone, and its own finish
  // handler is never called.
  EXPECT_FALSE(late->IsDone());
  EXPECT_THAT(Warnings(), ElementsAre(kFinished));
}

TEST_F(ChainTest, AReadyTaskThatIsDoneIsWarnedAboutAndChainedAllTheSame) {
  auto done = Root(1);
  Run(done);
  auto a = Root(2);
  // This time it is the follower that is done, not the predecessor. next hands back the very task
  // it was given, now with a as its root.
  EXPECT_EQ(a->next(done), done);
  EXPECT_EQ(done->Root(), a);
  EXPECT_THAT(Warnings(), ElementsAre(kFinished));
  // A follower that was done beforehand does not keep its new predecessor from ending.
  Run(a);
}

TEST_F(ChainTest, AStageAddedToARunningTaskIsWarnedAboutAndStillRunsWithItsResult) {
  auto a = std::make_shared<PriorityTask<int>>(Counting(&journal, "a", 2));
  group->AddTask(a, 0);
  Pass();
  Pass();  // a has started its work
  auto late = a->next([this](int x) -> engine::RoutineOf<int> {
    journal.Add("late got " + std::to_string(x));
    co_return;
  });
  EXPECT_THAT(Warnings(), ElementsAre(kRunning));
  ASSERT_TRUE(PassUntil([&] { return a->IsDone(); }));
  // Counting with 2 journals three lines and results in 2. The late stage still waits for that
  // result, although it was appended while a was at work.
  EXPECT_THAT(journal.lines, ElementsAre("a:1", "a:2", "a:3", "late got 2"));
  EXPECT_TRUE(late->IsSucess());
}

// The moment of adding decides what a follower still gets. Added by a then handler, it runs as
// usual. Added by a failed handler, it inherits the error and is finished without running its
// work. Added by a finished handler, it is only finished. None of the three is left pending.
TEST_F(ChainTest, FollowersAddedByHandlersMeetThePredecessorWhereItIs) {
  auto by_then = Root(1);
  by_then->then([&](int) {
    by_then->next(Counting(&journal, "added by then", 0));
  });
  auto by_failed = std::make_shared<PriorityTask<int>>([]() -> int { throw std::runtime_error("e"); });
  by_failed->failed([&](Exception) {
    auto f = by_failed->next(Counting(&journal, "added by failed", 0));
    f->failed([&](Exception e) { journal.Add("failed follower got " + WhatOf(InnerOf(e))); });
    f->finished([&] { journal.Add("failed follower finished"); });
  });
  auto by_finished = Root(1);
  by_finished->finished([&] {
    auto f = by_finished->next(Counting(&journal, "added by finished", 0));
    f->finished([&] { journal.Add("finished follower finished"); });
  });
  Run(by_then);
  Run(by_failed);
  Run(by_finished);
  EXPECT_THAT(journal.lines, ElementsAre("added by then:1", "failed follower got e", "failed follower finished",
                                         "finished follower finished"));
}

TEST_F(ChainTest, AFollowerAddedWhileTheFollowersRunGoesLast) {
  auto a = Root(1);
  auto b = a->next(Counting(&journal, "b", 0));
  a->next(Counting(&journal, "c", 0));
  // Adds to a's followers while they are being walked, so the walk must reach entries appended
  // behind the current one.
  b->then([&](int) { a->next(Counting(&journal, "added during the walk", 0)); });
  Run(a);
  EXPECT_THAT(journal.lines, ElementsAre("b:1", "c:1", "added during the walk:1"));
}

TEST_F(ChainTest, RegisteringAFollowerRegistersItsRoot) {
  auto a = Root(1);
  auto b = a->next(Counting(&journal, "b", 0));
  // Only b is handed over, yet a has to run first. b's single line shows that registering through
  // a follower does not run it twice.
  group->AddTask(b, 0);
  ASSERT_TRUE(PassUntil([&] { return a->IsDone(); }));
  EXPECT_THAT(journal.lines, ElementsAre("b:1"));
}

// A function may build a chain and hand back its last task: until the chain starts, that task
// keeps the chain's first task alive, so registering it later registers the whole chain.
std::shared_ptr<PriorityTask<std::string>> BuildChain(testing::Journal* journal) {
  auto read = std::make_shared<PriorityTask<int>>([journal]() -> engine::RoutineOf<int> {
    journal->Add("read");
    co_yield 16;
  });
  // next gives a two-stage task, while the function promises a one-stage one, so the conversion
  // supplies the type and passes on the "16 bytes" text.
  return read->next([](int size) { return std::to_string(size) + " bytes"; })->ToOneStageTask();
}

TEST_F(ChainTest, AChainBuiltInAFunctionIsRegisteredThroughTheTaskItHandsBack) {
  auto last = BuildChain(&journal);
  // The local pointer to the first task went away with the function, so a non-null root shows that
  // the returned task keeps it alive.
  ASSERT_NE(last->Root(), nullptr);
  last->then([&](std::string v) { journal.Add("got " + v); });
  group->AddTask(last, 5);
  ASSERT_TRUE(PassUntil([&] { return last->IsDone(); }));
  EXPECT_THAT(journal.lines, ElementsAre("read", "got 16 bytes"));
}

TEST_F(ChainTest, AChainWhoseFirstTaskIsGoneCannotBeRegistered) {
  auto root = Root(1);
  group->AddTask(root, 0);
  Pass();  // started: from now on the group, not the followers, keeps the root
  auto late = root->next(Counting(&journal, "late", 0));
  // The token, the group and the local pointer must all go before the root is really released; any
  // one left would keep it alive and Root would not be null.
  group_token->Dispose();
  group_token.reset();  // the token holds its group
  group.reset();
  root.reset();
  EXPECT_EQ(late->Root(), nullptr);
  PriorityTaskGroup other(4);
  // A follower is registered through its root, so without one there is nothing to start and the
  // call throws.
  EXPECT_THROW(other.AddTask(late, 0), engine::InvalidOperationError);
}

// --- two-stage tasks

TEST_F(ChainTest, ARoutineStageCompletesOnTheAdvanceAfterItsLastYield) {
  std::vector<int> completed_at;
  auto stage = group->AddTask(
      [](std::string s) -> engine::RoutineOf<std::size_t> {
        co_yield 1u;
        co_yield 2u;
        co_yield s.size();
      },
      std::string("abc"), 0);
  stage->then([&](std::size_t v) {
    // The handler runs inside a pass that is not yet counted, hence the plus one. The three yields
    // take passes 2 to 4, and pass 5 finds the routine at its end.
    completed_at.push_back(passes + 1);
    journal.Add("then " + std::to_string(v));
  });
  // A routine that ends without yielding gives the default value of its result type, here an empty
  // string. The first 0 is its input and the second its priority.
  auto empty = group->AddTask([](int) -> engine::RoutineOf<std::string> { co_return; }, 0, 0);
  empty->then([&](std::string v) { journal.Add("empty then '" + v + "'"); });
  ASSERT_TRUE(PassUntil([&] { return stage->IsDone(); }));
  EXPECT_THAT(completed_at, ElementsAre(5));  // started in pass 1, advanced in passes 2 to 5
  // The empty routine is registered second but ends first, as it has no yields to go through.
  EXPECT_THAT(journal.lines, ElementsAre("empty then ''", "then 3"));
}

TEST_F(ChainTest, AFailingPooledStageFailsEveryTaskBehindItWithTheSameAggregateError) {
  auto root = Root(4);
  auto stage = root->next([](int) -> std::string {
    // Returning a value here means no failure at all, so work run at the wrong priority makes the
    // checks on the recorded errors fail.
    if (engine::CurrentThread::Priority() != engine::ThreadPriority::BelowNormal) return "wrong priority";
    throw engine::FormatError("unreadable");
  });
  auto behind = stage->next([](std::string s) { return s.size(); });
  auto converted = stage->ToOneStageTask();
  std::vector<Exception> errors;
  const auto record = [&](Exception e) { errors.push_back(e); };
  stage->failed(record);
  behind->failed(record);
  converted->failed(record);
  behind->then([&](std::size_t) { journal.Add("behind ran"); });
  Run(root);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(WhatOf(InnerOf(errors[0])), "unreadable");
  // Comparing exception pointers tests for the same exception object, not for an equal text: one
  // error is passed along the chain and not wrapped again at each task.
  EXPECT_EQ(errors[1], errors[0]);
  EXPECT_EQ(errors[2], errors[0]);
  EXPECT_TRUE(stage->IsFailed());
  EXPECT_TRUE(stage->IsDone());
  EXPECT_FALSE(stage->IsSucess());
  EXPECT_TRUE(root->IsSucess());
  EXPECT_TRUE(journal.lines.empty());
  // The lowered priority belongs to the pooled work alone and must not remain on the test's own
  // thread.
  EXPECT_EQ(engine::CurrentThread::Priority(), engine::ThreadPriority::Normal);
}

TEST_F(ChainTest, AStageResultWithTheEndMarkReachesTheHandlersAndOnlyFinishesTheFollowers) {
  using Marked = std::shared_ptr<TaskReturnValue<std::string>>;
  // The second round differs only in the mark, which shows that the mark alone holds back the
  // follower's work.
  for (const bool to_end : {true, false}) {
    SCOPED_TRACE(to_end);
    journal.lines.clear();
    auto root = Root(1);
    auto stage = root->next([to_end](int) -> Marked { return std::make_shared<TaskReturnValue<std::string>>("bundle", to_end); });
    stage->then([&](Marked m) { journal.Add("then " + m->Value + (m->ToEnd() ? " (end)" : "")); });
    auto download = stage->next([&](Marked m) -> engine::RoutineOf<int> {
      journal.Add("download got " + m->Value);
      co_return;
    });
    download->finished([&] { journal.Add("download finished"); });
    Run(root);
    if (to_end) {
      EXPECT_THAT(journal.lines, ElementsAre("then bundle (end)", "download finished"));
      // Behind an end mark a follower is neither succeeded nor failed, only finished, so code that
      // looks at these two flags alone cannot tell that it has ended.
      EXPECT_FALSE(download->IsSucess());
      EXPECT_FALSE(download->IsFailed());
    } else {
      EXPECT_THAT(journal.lines, ElementsAre("then bundle", "download got bundle", "download finished"));
    }
    EXPECT_TRUE(stage->IsSucess());
  }
}

TEST_F(ChainTest, ASubTaskStageGivesTheDefaultAndRunsItsTaskLastWhoseFailureStaysInside) {
  auto root = Root(1);
  // The function returns a task, not a string. The stage does not wait for that task: its handlers
  // and followers get the default string, and the sub-task runs after them.
  auto stage = root->next([this](int) {
    auto sub = std::make_shared<PriorityTask<std::string>>([]() -> std::string { throw std::runtime_error("sub broke"); });
    sub->failed([this](Exception) { journal.Add("sub failed"); });
    return sub;
  });
  stage->then([&](std::string v) { journal.Add("stage then '" + v + "'"); });
  stage->next([&](std::string v) -> engine::RoutineOf<int> {
    journal.Add("follower got '" + v + "'");
    co_return;
  });
  Run(root);
  EXPECT_THAT(journal.lines, ElementsAre("stage then ''", "follower got ''", "sub failed"));
  // The sub-task's error reaches only its own failed handler and leaves the stage a success.
  EXPECT_TRUE(stage->IsSucess());
  EXPECT_FALSE(stage->IsFailed());
}

TEST_F(ChainTest, AConvertedStageHandsOverTheStageResult) {
  auto root = Root(1);
  auto routine_stage = root->next([](int) -> engine::RoutineOf<std::string> {
    // Overwritten by the next yield: a converted task hands over the last value, not the first.
    co_yield "partial";
    co_yield "whole";
  });
  // Each conversion makes a task of its own, so both get the result and neither takes it from the
  // other.
  auto first = routine_stage->ToOneStageTask();
  auto second = routine_stage->ToOneStageTask();
  first->then([&](std::string v) { journal.Add("first " + v); });
  second->then([&](std::string v) { journal.Add("second " + v); });
  // A stage that returns a sub-task has no result of its own, so its conversion hands over the
  // default string.
  auto sub_stage = root->next([](int) { return std::make_shared<PriorityTask<std::string>>(PriorityTask<std::string>::EmptyRoutine()); });
  sub_stage->ToOneStageTask()->then([&](std::string v) { journal.Add("sub '" + v + "'"); });
  auto pooled_stage = root->next([](int x) { return x * 10; });
  pooled_stage->ToOneStageTask()->then([&](int v) { journal.Add("pooled " + std::to_string(v)); });
  Run(root);
  EXPECT_THAT(journal.lines, ElementsAre("first whole", "second whole", "sub ''", "pooled 10"));
  EXPECT_TRUE(log->Texts(engine::LogLevel::Warning).empty());
}

TEST_F(ChainTest, AConversionMadeWhileTheStageRunsItsFollowersStillGetsTheResult) {
  auto root = Root(1);
  auto stage = root->next([](int) -> engine::RoutineOf<std::string> { co_yield "result"; });
  auto follower = stage->next(Counting(&journal, "follower", 0));
  // By now the stage has its result but is still walking its followers. The conversion joins as
  // one more follower and is reached before the stage ends.
  follower->then([&](int) { stage->ToOneStageTask()->then([&](std::string v) { journal.Add("late conversion " + v); }); });
  Run(root);
  EXPECT_THAT(journal.lines, ElementsAre("follower:1", "late conversion result"));
}

TEST_F(ChainTest, StageGuardsWarnButAppendAllTheSame) {
  auto root = Root(1);
  auto stage = root->next([](int x) -> engine::RoutineOf<int> {
    co_yield x;
    co_yield x + 1;
  });
  group->AddTask(root, 0);
  // One pass after registration is enough for the stage to count as running, so the next call
  // below warns.
  Pass();
  auto while_started = stage->next([&](int v) -> engine::RoutineOf<int> {
    journal.Add("appended to a started stage got " + std::to_string(v));
    co_return;
  });
  EXPECT_THAT(Warnings(), ElementsAre(kRunning));
  ASSERT_TRUE(PassUntil([&] { return root->IsDone(); }));
  // The root gives 1 and the stage yields 1 and then 2. The appended follower gets the final 2, so
  // it waited for the stage's end.
  EXPECT_THAT(journal.lines, ElementsAre("appended to a started stage got 2"));
  // The stage is over by now, so unlike the earlier follower this one is never reached and stays
  // undone.
  auto after_done = stage->next(Counting(&journal, "never", 0));
  EXPECT_THAT(Warnings(), ElementsAre(kRunning, kFinished));
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_FALSE(after_done->IsDone());
}

// A two-stage task built without a function, so that the group meets a root with nothing to run.
class StageWithoutWork : public PriorityTask<int, int> {
 public:
  StageWithoutWork() = default;
};

TEST_F(ChainTest, AStageRootWithoutWorkIsDroppedAndNeverDone) {
  auto stage = std::make_shared<StageWithoutWork>();
  group->AddTask(stage, 0);
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_FALSE(stage->IsDone());
  // The group must not keep such a task in its running count, where it would hold a place without
  // ever ending.
  EXPECT_EQ(group->RunningNum(), 0);
}

// --- three-stage tasks

TEST_F(ChainTest, AThreeStageTaskCarriesItsExtraArgumentToItsWorkAndItsTwoValueHandlers) {
  auto root = Root(6);
  // The value after the function is fixed here, when the chain is built. The work gets it as path
  // beside the root's 6, and the two-value handlers get it again beside the result.
  auto step = root->next([](int x, std::string path) { return path + "#" + std::to_string(x); }, std::string("save/path"));
  step->then([&](std::string r, std::string v) { journal.Add("two-value (" + r + ", " + v + ")"); });
  step->then([&](std::string r) { journal.Add("single (" + r + ") succeeded=" + (step->IsSucess() ? "yes" : "no")); });
  step->then<int>([&](std::string r, std::string v, int w) { journal.Add("bound (" + r + ", " + v + ", " + std::to_string(w) + ")"); }, 3);
  step->then([&](std::string, std::string) { journal.Add("two-value sees succeeded=" + std::string(step->IsSucess() ? "yes" : "no")); });
  Run(root);
  // Single-value handlers run before two-value ones and bound ones last, whatever the order of
  // registration. The success flag is still unset in all of them and reads true only after the
  // run.
  EXPECT_THAT(journal.lines, ElementsAre("single (save/path#6) succeeded=no", "two-value (save/path#6, save/path)",
                                         "two-value sees succeeded=no", "bound (save/path#6, save/path, 3)"));
  EXPECT_TRUE(step->IsSucess());
}

TEST_F(ChainTest, AConvertedThreeStageRoutineGivesItsLastYieldedValue) {
  auto root = Root(2);
  auto step = root->next(
      [](int x, int times) -> engine::RoutineOf<int> {
        for (int i = 1; i <= times; ++i) co_yield x * i;
      },
      3);
  step->ToOneStageTask()->then([&](int v) { journal.Add("converted " + std::to_string(v)); });
  Run(root);
  // With x = 2 and times = 3 the routine yields 2, 4 and 6, and the conversion gives the last of
  // them.
  EXPECT_THAT(journal.lines, ElementsAre("converted 6"));
}

TEST_F(ChainTest, AThreeStageTaskBehindAFailureOrAnEndMarkNeverRunsItsWork) {
  auto failing = std::make_shared<PriorityTask<int>>([]() -> int { throw std::runtime_error("e"); });
  auto behind_failure = failing->next(
      [this](int, std::string) {
        journal.Add("work ran");
        return 0;
      },
      std::string("p"));
  behind_failure->then([&](int, std::string) { journal.Add("two-value then ran"); });
  behind_failure->failed([&](Exception) { journal.Add("failed"); });
  behind_failure->finished([&] { journal.Add("finished"); });
  Run(failing);
  // The failure skips the work and the two-value handler, but the task is still finished, so
  // clean-up placed in a finished handler runs either way.
  EXPECT_THAT(journal.lines, ElementsAre("failed", "finished"));

  journal.lines.clear();
  using Marked = std::shared_ptr<ITaskReturnValue>;
  // The result carries the end mark, so this predecessor succeeds and yet stops what comes behind
  // it. Unlike after a failure, the failed handlers have no part in it.
  auto ending = std::make_shared<PriorityTask<Marked>>([]() -> Marked { return PriorityTask<int>::TaskToEnd(1); });
  auto behind_end = ending->next(
      [this](Marked, int) {
        journal.Add("work ran");
        return 0;
      },
      0);
  behind_end->then([&](int) { journal.Add("then ran"); });
  behind_end->finished([&] { journal.Add("finished only"); });
  Run(ending);
  EXPECT_THAT(journal.lines, ElementsAre("finished only"));
}

TEST(ChainThreads, APooledThreeStageFunctionRunsOnceOnAPoolThreadWithItsInputAndExtraArgument) {
  testing::ClassWideReset reset;
  engine::ScopedExecutor on_the_pool(nullptr);  // the shared thread pool
  engine::World world;
  auto pump = world.CreateEntity("Pump")->Add<AsyncTaskManager>();
  auto group = std::make_shared<PriorityTaskGroup>(4);
  auto token = pump->RegisterTaskGroup(group);
  auto root = std::make_shared<PriorityTask<int>>([] { return 41; });
  // Atomic because it is raised on a pool thread and read on this one.
  std::atomic<int> calls{0};
  std::thread::id ran_on;
  auto step = root->next(
      [&calls, &ran_on](int x, std::string path) {
        ++calls;
        ran_on = std::this_thread::get_id();
        return path + std::to_string(x + 1);
      },
      std::string("p"));
  std::string result;
  step->then([&](std::string r) { result = r; });
  group->AddTask(root, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The root is done only after its followers, so once this loop ends normally, the step has
  // written ran_on and result and both can be read.
  while (!root->IsDone() && std::chrono::steady_clock::now() < deadline) {
    world.Step(1.0f / 60.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(root->IsDone());
  EXPECT_EQ(calls, 1);
  // 41 + 1 is 42, put behind the extra argument "p".
  EXPECT_EQ(result, "p42");
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(ChainThreads, HundredsOfChainsOfPooledStagesAndConversionsEndWithTheirOwnResults) {
  testing::ClassWideReset reset;
  engine::ScopedExecutor on_the_pool(nullptr);  // the shared thread pool
  engine::World world;
  auto pump = world.CreateEntity("Pump")->Add<AsyncTaskManager>();
  auto group = std::make_shared<PriorityTaskGroup>(64);
  auto token = pump->RegisterTaskGroup(group);
  constexpr int kChains = 300;
  // Sized before any chain is built, so each handler writes to its own slot and no slot moves in
  // memory.
  std::vector<std::string> names(kChains);
  std::vector<std::size_t> lengths(kChains, 0);
  int ended = 0;
  for (int i = 0; i < kChains; ++i) {
    auto root = std::make_shared<PriorityTask<int>>([i] { return i; });
    auto named = root->next([](int x) { return "chain " + std::to_string(x * 2); });
    auto converted = named->ToOneStageTask();
    // The same converted task feeds both a handler and a further pooled stage, so its result has
    // to serve two readers.
    converted->then([&names, i](std::string name) { names[i] = std::move(name); });
    auto measured = converted->next([](std::string name) { return name.size(); });
    measured->then([&lengths, i](std::size_t length) { lengths[i] = length; });
    // A root ends last in its chain, so once ended reaches kChains, all the names and lengths have
    // been written.
    root->finished([&ended] { ++ended; });
    // Spreads the chains over priorities 0, 10 and 20: chain 5 gets 5 % 3 * 10 = 20.
    group->AddTask(root, i % 3 * 10);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ended < kChains && std::chrono::steady_clock::now() < deadline) {
    world.Step(1.0f / 60.0f);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Tells a run that hit the time limit from one with wrong results, and stops before half-filled
  // vectors are compared.
  ASSERT_EQ(ended, kChains);
  for (int i = 0; i < kChains; ++i) {
    // Chain 7 must give "chain 14" and length 8. The number in the text shows a result that went
    // to another chain, which the lengths alone would mostly hide.
    ASSERT_EQ(names[i], "chain " + std::to_string(i * 2)) << i;
    ASSERT_EQ(lengths[i], names[i].size()) << i;
  }
  // The group must have given back the place of each ended chain.
  EXPECT_EQ(group->RunningNum(), 0);
}

}  // namespace
}  // namespace vemlo
