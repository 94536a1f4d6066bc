// The group's scheduling, pass by pass, and the pump that serves the groups.

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SchedulingTestSupport.h"
#include "foundation/scheduling/AsyncTaskWaitList.h"

namespace vemlo {
namespace {

using testing::Counting;
using ::testing::ElementsAre;

// A root whose routine records the pass of each of its steps and ends at its last one.
engine::RoutineOf<int> Stepping(int steps, const int* pass, std::vector<int>* steps_at) {
  for (int k = 1; k <= steps; ++k) {
    steps_at->push_back(*pass);
    if (k < steps) co_yield k;
  }
}

class ObservedRoot final : public PriorityTask<int> {
 public:
  ObservedRoot(int steps, const int* pass) {
    InitPriorityTask([this, steps, pass] { return Stepping(steps, pass, &steps_at); });
    finished([this, pass] { finished_at.push_back(*pass); });
  }
  using PriorityTaskBase::IsTaskStarted;

  std::vector<int> steps_at;
  std::vector<int> finished_at;
};

struct RootRow {
  std::string id;
  int priority;
  int steps;          // the routine ends at its steps-th advance
  int added_at;       // added just before this pass
  int start;          // expected: the pass in which the group starts it
  std::vector<int> steps_at;
  int finish;
  int registrations = 1;  // how many times the same root is added
};

struct ScheduleCase {
  std::string name;
  int limit;
  std::vector<RootRow> roots;
};

// `count` roots "<prefix>0".. that differ only in the pass of their last step.
std::vector<RootRow> Repeated(const std::string& prefix, int count, const std::function<RootRow(int)>& row) {
  std::vector<RootRow> rows;
  for (int k = 0; k < count; ++k) {
    rows.push_back(row(k));
    rows.back().id = prefix + std::to_string(k);
  }
  return rows;
}

std::vector<RootRow> Joined(std::vector<RootRow> rows, const std::vector<RootRow>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

const std::vector<ScheduleCase>& ScheduleCases() {
  static const std::vector<ScheduleCase> cases = {
      // Nothing running: the floor is the largest int, so all ten start in one pass although the
      // limit is 4. Every chain ends at its first step, and a pass removes only the first chain
      // that ends: the others are not stepped in that pass.
      {"TenRootsAtOneLevelStartTogether", 4,
       Repeated("r", 10, [](int k) { return RootRow{"", 40, 1, 1, 1, {k + 2}, k + 2}; })},
      // Ten chains running at 40: a new root at 40 waits (not more urgent, and the limit is
      // reached) until a pass in which the first running chain ends, when nothing stepped before
      // it and the floor is the largest int again.
      {"ASameLevelRootWaitsForTheLimit", 4,
       Joined(Repeated("r", 10, [](int k) { return RootRow{"", 40, 3, 1, 1, {2, 3, 4 + k}, 4 + k}; }),
              {RootRow{"late", 40, 3, 2, 4, {14, 15, 16}, 16}})},
      // A root at 30 is more urgent than every running chain: it starts at once despite the limit.
      // While it stays in level 30 nothing new starts at 40, even in passes where the limit would
      // let it.
      {"AMoreUrgentRootIgnoresTheLimitAndHoldsBackLaterLevels", 4,
       Joined(Repeated("r", 10, [](int k) { return RootRow{"", 40, 3, 1, 1, {2, 3, 4 + k}, 4 + k}; }),
              {RootRow{"urgent", 30, 2, 2, 2, {3, 14}, 14}, RootRow{"held", 40, 3, 2, 14, {15, 16, 17}, 17}})},
      // Level 20 holds its running root: 30 starts only once a scan of level 20 has removed it.
      // Negative levels never hold anything back: -2 and -1 run alongside, and a root added at -1
      // while 20 is running starts at once.
      {"NonNegativeLevelsHoldBackLaterOnesNegativeOnesNever", 4,
       {RootRow{"a", -2, 3, 1, 1, {2, 3, 4}, 4}, RootRow{"b", -1, 2, 1, 1, {2, 3}, 3}, RootRow{"c", 20, 3, 1, 1, {2, 5, 6}, 6},
        RootRow{"d", 30, 1, 1, 6, {7}, 7}, RootRow{"g", -1, 1, 3, 3, {5}, 5}}},
      // The same root added twice starts once, steps once per pass and finishes once.
      {"ARootAddedTwiceStartsOnce", 4,
       {RootRow{"twice", 10, 2, 1, 1, {2, 3}, 3, 2}, RootRow{"other", 10, 1, 1, 1, {2}, 2}}},
      // The limit binds only while chains are stepping: with a limit of 1 a root waits behind a
      // running one, and starts in the pass in which that one ends first in the running list.
      {"ALimitOfOneHoldsARootBehindARunningOne", 1,
       {RootRow{"first", 5, 3, 1, 1, {2, 3, 4}, 4}, RootRow{"second", 5, 1, 2, 4, {5}, 5}}},
      // Priority 0 is not negative: its level holds back level 1 until a scan has removed its root.
      {"ALevelOfPriorityZeroHoldsBackLaterLevels", 4,
       {RootRow{"zero", 0, 2, 1, 1, {2, 3}, 3}, RootRow{"one", 1, 1, 1, 3, {4}, 4}}},
      // A walk removes one finished root and ends; while roots may start it walks again, so both
      // entries of the finished root go and the root behind them starts in the same pass.
      {"AFinishedRootIsRemovedOnceAWalkAndTheWalkStartsAgain", 1,
       {RootRow{"twice", 10, 1, 1, 1, {2}, 2, 2}, RootRow{"behind", 10, 1, 2, 2, {3}, 3}}},
  };
  return cases;
}

class ScheduleTest : public testing::SchedulingTest, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(ScheduleTest, RootsStartStepAndFinishInTheExpectedPasses) {
  const ScheduleCase& c = GetParam();
  group->SetPararelExecuteNum(c.limit);
  int current_pass = 0;
  std::vector<std::shared_ptr<ObservedRoot>> roots;
  std::vector<int> started(c.roots.size(), 0);
  int last_pass = 0;
  for (const auto& row : c.roots) {
    roots.push_back(std::make_shared<ObservedRoot>(row.steps, &current_pass));
    last_pass = std::max(last_pass, row.finish + 2);
  }
  for (current_pass = 1; current_pass <= last_pass; ++current_pass) {
    for (std::size_t i = 0; i < c.roots.size(); ++i)
      if (c.roots[i].added_at == current_pass)
        for (int n = 0; n < c.roots[i].registrations; ++n) group->AddTask(roots[i], c.roots[i].priority);
    Pass();
    for (std::size_t i = 0; i < roots.size(); ++i)
      if (started[i] == 0 && roots[i]->IsTaskStarted()) started[i] = current_pass;
  }
  for (std::size_t i = 0; i < c.roots.size(); ++i) {
    const auto& row = c.roots[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(started[i], row.start);
    EXPECT_EQ(roots[i]->steps_at, row.steps_at);
    EXPECT_EQ(roots[i]->finished_at, std::vector<int>{row.finish});
  }
  EXPECT_EQ(group->RunningNum(), 0);
}

INSTANTIATE_TEST_SUITE_P(Passes, ScheduleTest, ::testing::ValuesIn(ScheduleCases()),
                         [](const ::testing::TestParamInfo<ScheduleCase>& info) { return info.param.name; });

class GroupTest : public testing::SchedulingTest {};

engine::RoutineOf<int> Spinning(testing::Journal* journal, std::string name) {
  for (;;) {
    journal->Add(name);
    co_yield 0;
  }
}

TEST_F(GroupTest, AChainThatHasStartedIsRefusedWithALoggedError) {
  auto root = std::make_shared<PriorityTask<int>>(Counting(&journal, "r", 2));
  auto follower = root->next(PriorityTask<int>::EmptyRoutine());
  group->AddTask(root, 0);
  Pass();
  EXPECT_EQ(group->AddTask(follower, 3), follower);
  EXPECT_EQ(group->AddTask(root, 3), root);
  EXPECT_THAT(log->Texts(engine::LogLevel::Error), ElementsAre("Registering Already Started Task", "Registering Already Started Task"));
  EXPECT_EQ(group->TotalNum(), 1);  // no level 3 was made
}

TEST_F(GroupTest, WhileTheLimitHoldsAScanRemovesOneFinishedRootAPass) {
  group->SetPararelExecuteNum(1);
  group->AddTask(Spinning(&journal, "spinning"), -1);  // steps every pass: the running floor stays -1
  std::weak_ptr<PriorityTaskBase> twice;
  {
    auto root = std::make_shared<PriorityTask<int>>(Counting(&journal, "twice", 0));
    group->AddTask(root, 10);
    group->AddTask(root, 10);
    twice = root;
  }
  Pass();  // nothing was running: both roots start
  Pass();  // it ends; the scan removes one of its entries and, the limit reached, walks no more
  EXPECT_FALSE(twice.expired());
  Pass();
  EXPECT_TRUE(twice.expired());
}

TEST_F(GroupTest, LevelsStayOnceMadeAndTotalNumCountsThem) {
  for (int priority : {5, 5, 10}) group->AddTask(PriorityTask<int>::EmptyRoutine(), priority);
  EXPECT_EQ(group->TotalNum(), 2);
  for (int i = 0; i < 8; ++i) Pass();
  EXPECT_EQ(group->RunningNum(), 0);
  EXPECT_EQ(group->TotalNum(), 2);
}

TEST_F(GroupTest, EveryKindOfWorkCanBeRegistered) {
  group->AddTask([this]() -> engine::RoutineOf<int> {
    journal.Add("routine function");
    co_return;
  }, 0);
  group->AddTask([this] {
    journal.Add("pooled function");
    return 1;
  }, 0);
  group->AddTask(std::make_shared<engine::PoolTask<int>>([this] {
    journal.Add("platform task");
    return 2;
  }), 0);
  auto made = group->AddTask([this] {
    journal.Add("task function called at once");
    auto root = std::make_shared<PriorityTask<int>>(PriorityTask<int>::EmptyRoutine());
    return root->next(Counting(&journal, "made chain", 0));
  }, 0);
  group->AddTask([this](int x) {
    journal.Add("pooled stage of " + std::to_string(x));
    return x;
  }, 7, 0);
  EXPECT_THAT(journal.lines, ElementsAre("task function called at once"));
  for (int i = 0; i < 8; ++i) Pass();
  EXPECT_THAT(journal.lines, ::testing::UnorderedElementsAre("task function called at once", "routine function", "pooled function",
                                                             "platform task", "made chain:1", "pooled stage of 7"));
  EXPECT_TRUE(made->IsDone());
}

TEST_F(GroupTest, GroupsAreServedInRegistrationOrderTheDefaultOneAfterThoseRegisteredBeforeTheFirstFrame) {
  auto second = std::make_shared<PriorityTaskGroup>(4);
  auto second_token = pump->RegisterTaskGroup(second);
  PriorityTaskManager::GetInstance()->DefaultTaskGroup()->AddTask(Spinning(&journal, "default"), 0);
  second->AddTask(Spinning(&journal, "second"), 0);
  group->AddTask(Spinning(&journal, "first"), 0);
  Pass();
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("first", "second", "default"));
}

TEST_F(GroupTest, DisposingARegistrationDuringAPassEndsThePassAndTheGroupIsNoLongerServed) {
  auto second = std::make_shared<PriorityTaskGroup>(4);
  auto second_token = pump->RegisterTaskGroup(second);
  auto disposer = std::make_shared<PriorityTask<int>>(Counting(&journal, "disposer", 1));
  disposer->then([&](int) { group_token->Dispose(); });
  group->AddTask(disposer, 0);
  group->AddTask(Counting(&journal, "first group's other", 3), 0);
  second->AddTask(Counting(&journal, "second group", 3), 0);
  Pass();
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("disposer:1", "first group's other:1", "second group:1"));
  journal.lines.clear();
  Pass();  // the disposal ends this pass after the first group's running phase: the second waits
  EXPECT_THAT(journal.lines, ElementsAre("disposer:2"));
  journal.lines.clear();
  Pass();
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("second group:2", "second group:3"));
  group_token->Dispose();  // a second disposal does nothing
}

TEST_F(GroupTest, APassIsNeverNestedAndWaitingInsideOneIsRefused) {
  world.CreateEntity("Dispatcher")->Add<MainthreadCaller>();
  engine::HeldExecutor held;
  auto wrapper_task = std::make_shared<engine::PoolTask<int>>([] { return 1; });
  wrapper_task->Start(held);
  auto wrapper = AsyncTask::CreateAndRun(wrapper_task);
  auto other = std::make_shared<PriorityTask<int>>(Counting(&journal, "other", 2));
  auto root = std::make_shared<PriorityTask<int>>(Counting(&journal, "outer", 0));
  bool wait_refused = false;
  root->then([&](int) {
    pump->FrameUpdate();  // does nothing: a pass is under way
    try {
      AsyncTaskWaitUtil::Wait(wrapper);
    } catch (const engine::InvalidOperationError&) {
      wait_refused = true;
    }
  });
  group->AddTask(other, -1);
  group->AddTask(root, -1);
  Pass();
  Pass();
  EXPECT_TRUE(wait_refused);
  // The nested request stepped nothing: each chain made one step in that pass.
  EXPECT_THAT(journal.lines, ElementsAre("other:1", "outer:1"));
  EXPECT_FALSE(wrapper->IsDone());
  held.ReleaseAll();
  Pass();
  EXPECT_TRUE(wrapper->IsDone());
}

TEST_F(GroupTest, TheDefaultGroupIsRegisteredOnTheFirstFrameAndForwardedRegistrationsReachThePump) {
  const auto manager = PriorityTaskManager::GetInstance();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->DefaultTaskGroup()->PararelExecuteNum, 128);
  auto forwarded = std::make_shared<PriorityTaskGroup>(2);
  auto token = manager->RegisterTaskGroup(forwarded);
  forwarded->AddTask(Counting(&journal, "forwarded", 0), 0);
  manager->DefaultTaskGroup()->AddTask(Counting(&journal, "default", 0), 0);
  Pass();
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("forwarded:1", "default:1"));
  pump->Destroy();
  EXPECT_EQ(PriorityTaskManager::GetInstance(), nullptr);
}

}  // namespace
}  // namespace vemlo
