// The one-stage priority task: its work sources, success, failure and finish, the order of its
// handlers, and how it runs its followers.

#include <stdexcept>
#include <string>

#include "SchedulingTestSupport.h"
#include "engine/threading/CurrentThread.h"

namespace vemlo {
namespace {

using testing::Counting;
using testing::InnerOf;
using testing::Journal;
using testing::WhatOf;
using ::testing::ElementsAre;

// Runs priority tasks through the group the pump serves, one frame per Pass(), and compares the
// journal with the exact order in which routines and handlers should have run. A root's first pass
// only starts it and its work begins in the second, so most expectations rest on counting passes.
// Watched() attaches its handlers before handing the task back, so plain handlers a test adds
// afterwards come behind them. Job() pairs those handlers with a counting routine under the same
// name, which lets one journal show work and events interleaved. The handlers keep a pointer to
// the fixture, whose journal is declared before the world and the group and so outlives them.
class PriorityTaskTest : public testing::SchedulingTest {
 protected:
  // A task that journals its then ("<name>.then(<v>)"), failed and finished handlers.
  template <class Task>
  std::shared_ptr<Task> Watched(std::shared_ptr<Task> task, const std::string& name) {
    // The value goes through std::to_string, so only tasks with a numeric result can be watched; a
    // task that yields a shared_ptr needs its own then handler.
    task->then([this, name](auto value) { journal.Add(name + ".then(" + std::to_string(value) + ")"); });
    task->failed([this, name](Exception e) { journal.Add(name + ".failed(" + WhatOf(e) + ")"); });
    task->finished([this, name] { journal.Add(name + ".finished"); });
    return task;
  }
  std::shared_ptr<PriorityTask<int>> Job(const std::string& name, int yields) {
    return Watched(std::make_shared<PriorityTask<int>>(Counting(&journal, name, yields)), name);
  }
};

// Job("r", 3) needs four steps: three that yield 1, 2 and 3, and a fourth that journals "r:4" and
// runs off the end. With the starting pass before them, success falls in pass 5 and carries 3, the
// last value yielded.
TEST_F(PriorityTaskTest, ARoutineSucceedsAtTheStepAfterItsLastYieldWithTheValueItYieldedLast) {
  auto task = group->AddTask(Job("r", 3), 0);
  Pass();  // started; nothing of the work has run
  EXPECT_TRUE(journal.lines.empty());
  std::vector<int> success_pass;
  // Pass() raises the counter only after the frame has run, so a handler called during pass 5
  // still reads 4; adding one gives the number of the pass under way.
  task->then([&](int) { success_pass.push_back(passes + 1); });
  for (int i = 0; i < 4; ++i) Pass();
  EXPECT_THAT(journal.lines, ElementsAre("r:1", "r:2", "r:3", "r:4", "r.then(3)", "r.finished"));
  EXPECT_THAT(success_pass, ElementsAre(5));
  EXPECT_TRUE(task->IsSucess());
  EXPECT_TRUE(task->IsDone());
  EXPECT_FALSE(task->IsFailed());
}

// An empty routine yields nothing, so its result is the int default, 0. Root and follower both
// complete in the second pass, and the root's finished handler waits until the follower has
// finished.
TEST_F(PriorityTaskTest, EmptyRoutineSucceedsAtTheFirstStepAndItsFollowersRunInThatStep) {
  auto root = Watched(std::make_shared<PriorityTask<int>>(PriorityTask<int>::EmptyRoutine()), "root");
  Watched(root->next(PriorityTask<int>::EmptyRoutine()), "a");
  group->AddTask(root, 0);
  Pass();
  EXPECT_TRUE(journal.lines.empty());
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("root.then(0)", "a.then(0)", "a.finished", "root.finished"));
}

// Pins the moment each flag changes: IsSucess() is still false inside a then handler and true by
// the time finished handlers run, while IsDone() is still false inside a finished handler. Code in
// a handler can't rely on the flag of its own event.
TEST_F(PriorityTaskTest, FlagsAreSetRightAfterTheHandlersOfTheirEvent) {
  auto root = std::make_shared<PriorityTask<int>>(PriorityTask<int>::EmptyRoutine());
  std::vector<bool> seen;
  // Captured by reference: a handler stored in the task that held a copy of its shared_ptr would
  // keep the task alive through itself.
  root->then([&](int) { seen.push_back(root->IsSucess()); });
  root->finished([&] { seen.push_back(root->IsDone()); });
  root->finished([&] { seen.push_back(root->IsSucess()); });
  group->AddTask(root, 0);
  Pass();
  Pass();
  EXPECT_THAT(seen, ElementsAre(false, false, true));
  EXPECT_TRUE(root->IsDone());
}

TEST_F(PriorityTaskTest, PlainHandlersRunBeforeBoundOnesWhateverTheOrderAdded) {
  // The lambda is called on the spot, so the task receives a routine and not a function. The
  // closure dies at the end of this statement, which is harmless only because it captures nothing
  // that the coroutine could read later.
  auto task = std::make_shared<PriorityTask<int>>([]() -> engine::RoutineOf<int> { co_yield 7; }());
  task->then([&](int v) { journal.Add("plain1(" + std::to_string(v) + ")"); });
  // The extra argument is stored with the handler and passed after the value. This one is added
  // between two plain handlers and still runs behind both.
  task->then<std::string>([&](int v, std::string arg) { journal.Add("bound(" + std::to_string(v) + "," + arg + ")"); }, "x");
  task->then([&](int v) { journal.Add("plain2(" + std::to_string(v) + ")"); });
  task->finished<int>([&](int arg) { journal.Add("finished-bound(" + std::to_string(arg) + ")"); }, 9);
  task->finished([&] { journal.Add("finished-plain"); });
  // Must leave no line in the journal, since the task succeeds.
  task->failed<int>([&](Exception, int) { journal.Add("failed-bound"); }, 1);
  group->AddTask(task, 0);
  PassUntil([&] { return task->IsDone(); });
  EXPECT_THAT(journal.lines, ElementsAre("plain1(7)", "plain2(7)", "bound(7,x)", "finished-plain", "finished-bound(9)"));
}

TEST_F(PriorityTaskTest, AFollowerThatFailsFailsOnlyItsOwnFollowers) {
  auto root = Job("r", 0);
  auto a = Watched(root->next([]() -> engine::RoutineOf<int> {
    throw std::runtime_error("a broke");
    // Never reached, but its presence makes the lambda a coroutine. Without it the lambda would be
    // an ordinary function that throws while the routine is being made, which is a different case
    // from work that breaks when it is stepped.
    co_return;
  }), "a");
  Watched(a->next(PriorityTask<int>::EmptyRoutine()), "a1");
  Watched(root->next(PriorityTask<int>::EmptyRoutine()), "b");
  group->AddTask(root, 0);
  PassUntil([&] { return root->IsDone(); });
  // The failure of a passes through its own subtree, failed handlers first and finished handlers
  // after, before b gets its turn. b then runs normally and the root still ends as a success.
  EXPECT_THAT(journal.lines, ElementsAre("r:1", "r.then(0)", "a.failed(a broke)", "a1.failed(a broke)", "a.finished",
                                         "a1.finished", "b.then(0)", "b.finished", "r.finished"));
  EXPECT_TRUE(root->IsSucess());
  EXPECT_FALSE(root->IsFailed());
  EXPECT_TRUE(a->IsFailed());
  EXPECT_FALSE(a->IsSucess());
}

// R → (A → A1), B. A failure of R goes down the whole tree: every failed handler in pre-order,
// then every finished handler in the same order; the followers' work never runs.
TEST_F(PriorityTaskTest, ARootFailureTravelsDownTheChainTreeFailedFirstThenFinished) {
  auto root = Watched(std::make_shared<PriorityTask<int>>([]() -> engine::RoutineOf<int> {
    co_yield 1;
    throw engine::FormatError("bad data");
  }), "R");
  // Had this work run, it would have journaled "A-work:1"; the exact list below therefore also
  // proves that no follower was stepped.
  auto a = Watched(root->next(Counting(&journal, "A-work", 0)), "A");
  auto a1 = Watched(a->next(Counting(&journal, "A1-work", 0)), "A1");
  auto b = Watched(root->next(Counting(&journal, "B-work", 0)), "B");
  std::vector<Exception> received;
  for (const auto& task : {root, a, a1, b}) task->failed([&](Exception e) { received.push_back(e); });
  group->AddTask(root, 0);
  PassUntil([&] { return root->IsDone(); });
  EXPECT_THAT(journal.lines, ElementsAre("R.failed(bad data)", "A.failed(bad data)", "A1.failed(bad data)", "B.failed(bad data)",
                                         "R.finished", "A.finished", "A1.finished", "B.finished"));
  ASSERT_EQ(received.size(), 4u);
  // Two exception_ptr values are equal only when they refer to the same exception object, so a
  // copy made on the way down would fail here even with the same message.
  for (const auto& e : received) EXPECT_EQ(e, received.front()) << "every task gets the same error object";
  for (const auto& task : {root, a, a1, b}) {
    EXPECT_TRUE(task->IsFailed());
    EXPECT_TRUE(task->IsDone());
    EXPECT_FALSE(task->IsSucess());
  }
}

TEST_F(PriorityTaskTest, AnEndMarkedResultFinishesTheFollowersWithoutRunningThem) {
  using Marked = std::shared_ptr<ITaskReturnValue>;
  // The function returns a plain value that happens to be a shared_ptr. It is the mark TaskToEnd
  // puts on that value which decides whether the followers run.
  auto root = std::make_shared<PriorityTask<Marked>>(
      []() -> Marked { return PriorityTask<std::string>::TaskToEnd("cached"); });
  root->then([&](Marked result) {
    // The result arrives as its base type. A null cast would journal "?", so the expected "cached"
    // checks both the concrete type and the value.
    const auto* value = dynamic_cast<const TaskReturnValue<std::string>*>(result.get());
    journal.Add("root.then(" + (value ? value->Value : std::string("?")) + ")");
  });
  root->finished([&] { journal.Add("root.finished"); });
  auto a = Watched(root->next(Counting(&journal, "A-work", 0)), "A");
  auto a1 = Watched(a->next(Counting(&journal, "A1-work", 0)), "A1");
  auto b = Watched(root->next(Counting(&journal, "B-work", 0)), "B");
  group->AddTask(root, 0);
  PassUntil([&] { return root->IsDone(); });
  // The order differs from a normal run: the root finishes first and its followers after it in
  // pre-order, since there is no follower work to wait for.
  EXPECT_THAT(journal.lines, ElementsAre("root.then(cached)", "root.finished", "A.finished", "A1.finished", "B.finished"));
  EXPECT_TRUE(root->IsSucess());
  // Skipped followers end in a third state, done but neither succeeded nor failed, so code that
  // treats "done and not failed" as success would be wrong here.
  for (const auto& task : {a, a1, b}) {
    EXPECT_TRUE(task->IsDone());
    EXPECT_FALSE(task->IsSucess());
    EXPECT_FALSE(task->IsFailed());
  }
}

TEST_F(PriorityTaskTest, AResultWithoutTheEndMarkLetsTheFollowersRun) {
  using Marked = std::shared_ptr<ITaskReturnValue>;
  // Same result type as in the marked case, but built directly and not through TaskToEnd, so only
  // the mark differs.
  auto root = std::make_shared<PriorityTask<Marked>>(
      []() -> Marked { return std::make_shared<TaskReturnValue<std::string>>("fresh"); });
  auto a = Watched(root->next(Counting(&journal, "A-work", 0)), "A");
  group->AddTask(root, 0);
  PassUntil([&] { return root->IsDone(); });
  EXPECT_THAT(journal.lines, ElementsAre("A-work:1", "A.then(0)", "A.finished"));
}

TEST_F(PriorityTaskTest, APooledFunctionThatRaisesFailsWithTheAggregateErrorAndLeavesThePriorityNormal) {
  auto task = Watched(std::make_shared<PriorityTask<int>>([]() -> int {
    // A wrong priority makes the body return -1 in place of throwing. The task would then succeed,
    // the error would stay null and the ASSERT_TRUE below would stop the test.
    if (engine::CurrentThread::Priority() != engine::ThreadPriority::BelowNormal) return -1;
    throw std::runtime_error("disk full");
  }), "pooled");
  Exception error;
  task->failed([&](Exception e) { error = e; });
  group->AddTask(task, 0);
  PassUntil([&] { return task->IsDone(); });
  ASSERT_TRUE(error);
  // The body's own exception is not handed over bare: failed handlers get an AggregateError and
  // have to look inside it for "disk full".
  EXPECT_THROW(std::rethrow_exception(error), engine::AggregateError);
  EXPECT_EQ(WhatOf(InnerOf(error)), "disk full");
  EXPECT_TRUE(task->IsFailed());
  // The inline executor ran the body on this thread.
  EXPECT_EQ(engine::CurrentThread::Priority(), engine::ThreadPriority::Normal);
}

// The body can't assert for itself, so it reports the priority through its result: 42 when it was
// lowered, -1 otherwise, which would show up as "pooled.then(-1)".
TEST_F(PriorityTaskTest, APooledFunctionRunsAtBelowNormalPriorityAndGivesItsValue) {
  auto task = Watched(std::make_shared<PriorityTask<int>>(
                          [] { return engine::CurrentThread::Priority() == engine::ThreadPriority::BelowNormal ? 42 : -1; }),
                      "pooled");
  group->AddTask(task, 0);
  PassUntil([&] { return task->IsDone(); });
  EXPECT_THAT(journal.lines, ElementsAre("pooled.then(42)", "pooled.finished"));
}

// A task whose deriving class never set its work.
class WithoutWork : public PriorityTask<int> {
 public:
  WithoutWork() = default;
};

// A task whose deriving class sets its work the protected way.
class Derived : public PriorityTask<int> {
 public:
  explicit Derived(int value) {
    // Here the function itself is handed over, not a routine made from it. The coroutine reads the
    // captured value through the closure, so the function object has to stay alive for as long as
    // the routine runs.
    InitPriorityTask([value]() -> engine::RoutineOf<int> { co_yield value; });
  }
};

TEST_F(PriorityTaskTest, ARootWithoutWorkIsDroppedSilentlyAndItsFollowersNeverRun) {
  auto root = Watched(std::make_shared<WithoutWork>(), "root");
  auto follower = Watched(root->next(PriorityTask<int>::EmptyRoutine()), "follower");
  group->AddTask(root, 0);
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_TRUE(journal.lines.empty());
  // Dropping raises no event and sets no flag, so anything that waits for IsDone() on such a root
  // would wait forever.
  EXPECT_FALSE(root->IsDone());
  EXPECT_FALSE(follower->IsDone());
  EXPECT_EQ(group->RunningNum(), 0);
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
  // Its followers were marked started with it: registering one is refused.
  group->AddTask(follower, 0);
  EXPECT_THAT(log->Texts(engine::LogLevel::Error), ElementsAre("Registering Already Started Task"));
  // Dropped, not waiting: it is gone from its level, so later levels start.
  auto later = Watched(std::make_shared<PriorityTask<int>>(PriorityTask<int>::EmptyRoutine()), "later");
  group->AddTask(later, 5);
  // The small bound keeps the test short if the dropped root still held its level; the check after
  // it then reports the failure.
  PassUntil([&] { return later->IsDone(); }, 5);
  EXPECT_TRUE(later->IsDone());
}

TEST_F(PriorityTaskTest, ADerivedTaskSetsItsWorkWithInitPriorityTask) {
  auto task = Watched(std::make_shared<Derived>(11), "derived");
  group->AddTask(task, 0);
  PassUntil([&] { return task->IsDone(); });
  EXPECT_THAT(journal.lines, ElementsAre("derived.then(11)", "derived.finished"));
}

// The root succeeds with 0 as soon as its function has returned the sub-task, before the sub-task
// has run. The sub-task then queues behind f1 and f2, and the root's finished handlers wait for it
// as for any follower.
TEST_F(PriorityTaskTest, ASubTaskRunsLastBehindTheFollowersChainedBeforeIt) {
  auto root = Watched(std::make_shared<PriorityTask<int>>([this] {
    journal.Add("make-sub");
    return Watched(std::make_shared<PriorityTask<int>>(Counting(&journal, "sub", 1)), "sub");
  }), "root");
  Watched(root->next(Counting(&journal, "f1", 0)), "f1");
  Watched(root->next(Counting(&journal, "f2", 0)), "f2");
  group->AddTask(root, 0);
  Pass();
  Pass();
  // One pass covers all of this: each follower that completes lets the next one start in the same
  // step, until "sub" yields and ends the pass.
  EXPECT_THAT(journal.lines, ElementsAre("make-sub", "root.then(0)", "f1:1", "f1.then(0)", "f1.finished", "f2:1", "f2.then(0)",
                                         "f2.finished", "sub:1"));
  Pass();
  // The superset match ignores order, so the check after it pins the one position that matters:
  // the root finishes last.
  EXPECT_THAT(journal.lines, ::testing::IsSupersetOf({"sub:2", "sub.then(1)", "sub.finished", "root.finished"}));
  EXPECT_EQ(journal.lines.back(), "root.finished");
}

TEST_F(PriorityTaskTest, ProgressReachesOneOnSuccessAndStaysPutOnFailure) {
  auto alone = std::make_shared<PriorityTask<int>>(PriorityTask<int>::EmptyRoutine());
  auto with_followers = std::make_shared<PriorityTask<int>>(PriorityTask<int>::EmptyRoutine());
  std::vector<float> seen;
  auto f1 = with_followers->next(PriorityTask<int>::EmptyRoutine());
  // Read inside f1's finished handler, before f1 itself counts as complete. Of three equal parts,
  // the root and two followers, only the root's is in, which gives 1/3.
  f1->finished([&] { seen.push_back(with_followers->Progress()); });
  with_followers->next(PriorityTask<int>::EmptyRoutine());
  with_followers->finished([&] { seen.push_back(with_followers->Progress()); });
  auto failing = std::make_shared<PriorityTask<int>>([]() -> int { throw std::runtime_error("no"); });
  for (const auto& task : {alone, with_followers, failing}) group->AddTask(task, -1);
  PassUntil([&] { return alone->IsDone() && with_followers->IsDone() && failing->IsDone(); });
  EXPECT_FLOAT_EQ(alone->Progress(), 1.0f);
  // Two followers: a third once started, two thirds after the first, one after the second.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FLOAT_EQ(seen[0], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(seen[1], 1.0f);
  EXPECT_FLOAT_EQ(failing->Progress(), 0.0f);
}

// A throwing handler is reported and skipped: the other handlers run, and the chain still ends with
// its root's finished handlers, so the level it holds back is released.
TEST_F(PriorityTaskTest, AThrowingHandlerIsLoggedAndTheChainStillEnds) {
  // Breaks one handler of each kind in turn: a plain then, a bound then and a follower's finished.
  // None of them may turn the root's success into a failure or keep the follower from being marked
  // done.
  auto root = std::make_shared<PriorityTask<int>>(PriorityTask<int>::EmptyRoutine());
  root->then([](int) { throw std::runtime_error("then broke"); });
  root->then([&](int) { journal.Add("second then"); });
  root->then<int>([](int, int) { throw std::runtime_error("bound then broke"); }, 0);
  auto follower = root->next(PriorityTask<int>::EmptyRoutine());
  follower->finished([] { throw std::runtime_error("finished broke"); });
  root->finished([&] { journal.Add("root finished"); });
  auto later = std::make_shared<PriorityTask<int>>(PriorityTask<int>::EmptyRoutine());
  later->then([&](int) { journal.Add("later then"); });
  // Level 20 can start only once the chain at level 10 has ended, so "later then" in the journal
  // shows that the level was released.
  group->AddTask(root, 10);
  group->AddTask(later, 20);
  PassUntil([&] { return later->IsDone(); }, 10);
  EXPECT_THAT(journal.lines, ElementsAre("second then", "root finished", "later then"));
  EXPECT_TRUE(root->IsSucess());
  EXPECT_TRUE(follower->IsDone());
  EXPECT_THAT(log->Texts(engine::LogLevel::Error),
              ElementsAre("Exception in a priority task's then handler: then broke",
                          "Exception in a priority task's then handler: bound then broke",
                          "Exception in a priority task's finished handler: finished broke"));
}

// Errors while the work is being set up are the task's failure, so the chain still ends.
TEST_F(PriorityTaskTest, AWorkSourceThatCannotBeSetUpFailsTheTask) {
  // With no co_yield or co_return this is an ordinary function, so it throws while the routine is
  // being made, before there is anything to step.
  auto throwing_routine_function = std::make_shared<PriorityTask<int>>(
      []() -> engine::RoutineOf<int> { throw std::runtime_error("cannot make the routine"); });
  auto null_sub_task = std::make_shared<PriorityTask<int>>([]() -> std::shared_ptr<PriorityTask<int>> { return nullptr; });
  auto started = std::make_shared<engine::PoolTask<int>>([] { return 1; });
  // Started ahead of time on purpose: the priority task starts a platform task it is given, and
  // this second start is what raises the error.
  started->Start();
  auto already_started = std::make_shared<PriorityTask<int>>(started);
  std::vector<std::string> failures;
  for (const auto& task : {throwing_routine_function, null_sub_task, already_started}) {
    // All three tasks write to one list, so the expectation also fixes that they fail in the order
    // they were added. The group runs up to four chains at once, so none has to wait for a slot.
    task->failed([&](Exception e) { failures.push_back(WhatOf(e)); });
    group->AddTask(task, -1);
  }
  PassUntil([&] { return throwing_routine_function->IsDone() && null_sub_task->IsDone() && already_started->IsDone(); });
  EXPECT_THAT(failures, ElementsAre("cannot make the routine", "The sub-task function returned no task.",
                                    "The task has already been started."));
}

TEST_F(PriorityTaskTest, APlatformTaskHandedInIsStartedByTheTask) {
  auto platform = std::make_shared<engine::PoolTask<int>>([] { return 5; });
  auto task = Watched(std::make_shared<PriorityTask<int>>(platform), "platform");
  group->AddTask(task, 0);
  Pass();
  // The starting pass leaves the platform task untouched. The next one starts it, and since the
  // inline executor runs the body at once, the same step already sees the result.
  EXPECT_EQ(platform->Status(), engine::PoolTaskStatus::Created);
  Pass();
  EXPECT_TRUE(platform->HasEnded());
  EXPECT_THAT(journal.lines, ElementsAre("platform.then(5)", "platform.finished"));
}

TEST_F(PriorityTaskTest, AHandlerAddedDuringItsOwnEventWaitsForAnEventThatNeverComes) {
  auto task = std::make_shared<PriorityTask<int>>(PriorityTask<int>::EmptyRoutine());
  task->then([&](int) {
    journal.Add("first");
    // Adding to the handlers while they are being raised must neither run the newcomer in that
    // round nor disturb the one behind it: "second" still runs.
    task->then([&](int) { journal.Add("added during the raise"); });
  });
  task->then([&](int) { journal.Add("second"); });
  group->AddTask(task, 0);
  PassUntil([&] { return task->IsDone(); });
  EXPECT_THAT(journal.lines, ElementsAre("first", "second"));
}

// Pooled work held by the executor: the task polls it once per step until it completes.
class HeldPriorityTaskTest : public PriorityTaskTest {
 protected:
  // The base constructor has already been given the inline executor; setting this one afterwards
  // makes pooled work wait until a test releases it.
  HeldPriorityTaskTest() {
    held = std::make_shared<engine::HeldExecutor>();
    engine::Executor::SetCurrent(held);
  }
  std::shared_ptr<engine::HeldExecutor> held;
};

TEST_F(HeldPriorityTaskTest, APooledTaskSucceedsInTheFirstStepAfterItsWorkCompleted) {
  auto task = Watched(std::make_shared<PriorityTask<int>>([] { return 3; }), "pooled");
  group->AddTask(task, 0);
  Pass();
  EXPECT_EQ(held->HeldCount(), 0u);
  Pass();  // first step: starts the work and polls it
  EXPECT_EQ(held->HeldCount(), 1u);
  Pass();
  EXPECT_TRUE(journal.lines.empty());
  held->ReleaseAll();
  // Releasing runs the job but calls no handler. Handlers run only when the task is stepped and
  // its poll finds the work complete, so they stay within a pump pass.
  EXPECT_TRUE(journal.lines.empty());
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("pooled.then(3)", "pooled.finished"));
}

TEST_F(HeldPriorityTaskTest, PooledWorkOwnsCopiesOfItsFunctionNotTheTask) {
  auto token = std::make_shared<int>(0);
  auto task = std::make_shared<PriorityTask<int>>([token] { return *token + 1; });
  const std::weak_ptr<PriorityTask<int>> watch = task;
  const std::weak_ptr<int> captured = token;
  // From here on only copies of the function hold the integer, so the weak pointer tells whether
  // such a copy still exists.
  token.reset();
  group->AddTask(task, 0);
  Pass();
  Pass();  // the job is submitted and held
  ASSERT_EQ(held->HeldCount(), 1u);
  // Drops the registration, the group and the test's own pointer with no pass in between, while
  // the job is still held. If the job owned the task, the task would survive this.
  group_token->Dispose();
  group_token.reset();
  group.reset();
  task.reset();
  EXPECT_TRUE(watch.expired());      // the task is gone...
  EXPECT_FALSE(captured.expired());  // ...but the job still owns its copy of the function
  // The job now runs with its task gone, so it may use nothing but what it owns. Once it has run,
  // its copy of the function goes too, and the integer with it.
  EXPECT_EQ(held->ReleaseAll(), 1u);
  EXPECT_TRUE(captured.expired());
}

}  // namespace
}  // namespace vemlo
