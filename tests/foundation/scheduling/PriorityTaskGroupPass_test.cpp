// A group served by two pumps is never entered twice, and chains a group lets go of are freed.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "SchedulingTestSupport.h"
#include "foundation/scheduling/AsyncTaskWaitList.h"

namespace vemlo {
namespace {

using testing::Counting;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Yields until `pump` is in a pass, so that the step that ends it comes inside that pump's pass.
engine::RoutineOf<int> EndsInsideThePassOf(engine::Ref<AsyncTaskManager> pump) {
  while (!pump->IsInPass()) co_yield 0;
}

struct ReentryCase {
  std::string name;
  // The default group, which the second pump registers on its first frame as the first one does;
  // otherwise one group registered with both pumps.
  bool default_group;
  // The handler waits for a task; otherwise it steps the registered pump.
  bool waits;
  friend void PrintTo(const ReentryCase& c, std::ostream* os) { *os << c.name; }
};

class ReentryTest : public testing::SchedulingTest, public ::testing::WithParamInterface<ReentryCase> {
 protected:
  ReentryTest() {
    world.CreateEntity("Dispatcher")->Add<MainthreadCaller>();
    second = world.CreateEntity("Second pump")->Add<AsyncTaskManager>();  // a duplicate: not the registered one
  }
  engine::Ref<AsyncTaskManager> second;
};

TEST_P(ReentryTest, AHandlerInsideTheSecondPumpsPassCannotEnterItsGroupAgain) {
  const ReentryCase& c = GetParam();
  ASSERT_EQ(AsyncTaskManager::GetInstance(), pump);
  std::shared_ptr<AsyncTaskManager::GroupToken> second_token;
  const auto served = c.default_group ? PriorityTaskManager::GetInstance()->DefaultTaskGroup() : group;
  if (!c.default_group) second_token = second->RegisterTaskGroup(group);

  auto other = served->AddTask(Counting(&journal, "other", 3), 0);
  auto root = served->AddTask(EndsInsideThePassOf(second), 0);
  int then_runs = 0;
  bool group_in_pass = false;
  bool registered_pump_in_pass = true;
  std::string refusal;
  root->then([&](int) {
    ++then_runs;
    group_in_pass = served->IsInPass();
    registered_pump_in_pass = pump->IsInPass();
    try {
      if (c.waits)
        AsyncTaskWaitUtil::Wait(other);
      else
        pump->FrameUpdate();
    } catch (const engine::InvalidOperationError& error) {
      refusal = error.what();
    }
  });
  ASSERT_TRUE(PassUntil([&] { return root->IsDone() && other->IsDone(); }, 20));
  EXPECT_EQ(then_runs, 1);
  EXPECT_TRUE(group_in_pass);
  EXPECT_FALSE(registered_pump_in_pass);
  EXPECT_THAT(refusal, HasSubstr("priority-task group"));
  // The refused call stepped nothing: every step of the other chain came once.
  EXPECT_THAT(journal.lines, ElementsAre("other:1", "other:2", "other:3", "other:4"));
  EXPECT_FALSE(served->IsInPass());
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
}

INSTANTIATE_TEST_SUITE_P(TwoPumps, ReentryTest,
                         ::testing::Values(ReentryCase{"DefaultGroupWaits", true, true}, ReentryCase{"DefaultGroupSteps", true, false},
                                           ReentryCase{"SharedGroupWaits", false, true}, ReentryCase{"SharedGroupSteps", false, false}),
                         [](const ::testing::TestParamInfo<ReentryCase>& info) { return info.param.name; });

class GroupPassTest : public testing::SchedulingTest {};

TEST_F(GroupPassTest, AGroupIsInAPassOnlyWhileAPumpServesIt) {
  std::vector<bool> seen;
  auto root = group->AddTask(Counting(&journal, "r", 1), 0);
  root->then([&](int) { seen.push_back(group->IsInPass()); });
  root->finished([&] { seen.push_back(group->IsInPass()); });
  EXPECT_FALSE(group->IsInPass());
  ASSERT_TRUE(PassUntil([&] { return root->IsDone(); }, 5));
  EXPECT_THAT(seen, ElementsAre(true, true));
  EXPECT_FALSE(group->IsInPass());
}

// The pump's first frame takes the manager made on first use; a disposed one stays disposed.
TEST_F(GroupPassTest, APumpCreatedAfterTheManagerWasDisposedRegistersNoDefaultGroup) {
  Pass();
  pump->Destroy();
  ASSERT_EQ(PriorityTaskManager::GetInstance(), nullptr);
  engine::World later;
  later.CreateEntity("Later pump")->Add<AsyncTaskManager>();
  later.Step(1.0f / 60.0f);
  EXPECT_EQ(PriorityTaskManager::GetInstance(), nullptr);
  ASSERT_EQ(log->Count(engine::LogLevel::Error), 1u);
  EXPECT_THAT(log->Texts(engine::LogLevel::Error)[0], HasSubstr("PriorityTaskManager has been disposed"));
}

// --- what a group lets go of

// A task whose destruction the test can see.
struct Watched {
  std::weak_ptr<PriorityTaskBase> task;
  [[nodiscard]] bool Freed() const { return task.expired(); }
};

TEST_F(GroupPassTest, AChainWhoseGroupIsDroppedBeforeItStartsIsFreed) {
  Watched first, middle, last;
  {
    auto unserved = std::make_shared<PriorityTaskGroup>(4);
    auto root = std::make_shared<PriorityTask<int>>(PriorityTask<int>::EmptyRoutine());
    auto stage = root->next([](int x) { return x + 1; });
    auto converted = stage->ToOneStageTask();
    unserved->AddTask(converted, 0);
    first.task = root;
    middle.task = stage;
    last.task = converted;
    root.reset();
    stage.reset();
    converted.reset();
    ASSERT_FALSE(first.Freed());  // the chain keeps its root while it waits to start
  }
  EXPECT_TRUE(first.Freed());
  EXPECT_TRUE(middle.Freed());
  EXPECT_TRUE(last.Freed());
}

TEST_F(GroupPassTest, AChainAGroupStillHoldsIsKeptAndItsTasksAreFreedOnceItHasRun) {
  Watched first, last;
  auto second_group = std::make_shared<PriorityTaskGroup>(4);
  {
    auto unserved = std::make_shared<PriorityTaskGroup>(4);
    auto root = std::make_shared<PriorityTask<int>>(PriorityTask<int>::EmptyRoutine());
    auto follower = root->next(Counting(&journal, "follower", 0));
    unserved->AddTask(follower, 0);
    second_group->AddTask(follower, 0);  // the same chain in a group that is served
    first.task = root;
    last.task = follower;
  }
  ASSERT_FALSE(first.Freed());
  auto token = pump->RegisterTaskGroup(second_group);
  for (int i = 0; i < 4; ++i) Pass();
  EXPECT_THAT(journal.lines, ElementsAre("follower:1"));
  EXPECT_TRUE(first.Freed());
  EXPECT_TRUE(last.Freed());
}

engine::RoutineOf<int> Forever() {
  for (;;) co_yield 0;
}

TEST_F(GroupPassTest, FollowersBehindASubTaskOfAChainAbandonedMidRunAreFreed) {
  Watched root_seen, sub_seen, behind_seen;
  {
    auto root = std::make_shared<PriorityTask<int>>([&] {
      auto sub = std::make_shared<PriorityTask<int>>(Forever());
      auto behind = sub->next(Counting(&journal, "behind", 0));
      behind->next(PriorityTask<int>::EmptyRoutine());
      sub_seen.task = sub;
      behind_seen.task = behind;
      return sub;
    });
    group->AddTask(root, 0);
    root_seen.task = root;
  }
  Pass();
  Pass();  // the root succeeds and its sub-task runs
  ASSERT_FALSE(sub_seen.Freed());
  ASSERT_FALSE(behind_seen.Freed());
  group_token->Dispose();
  group_token.reset();
  group.reset();  // the running chain is abandoned
  EXPECT_TRUE(root_seen.Freed());
  EXPECT_TRUE(sub_seen.Freed());
  EXPECT_TRUE(behind_seen.Freed());
  EXPECT_TRUE(journal.lines.empty());
}

// The innermost task's step places its runner behind a ready task of another group and has that
// group's pump finish it there, which lets go of the runner's followers, this task among them.
engine::RoutineOf<int> SharesItsRunnerAndHasItFinishedElsewhere(std::shared_ptr<PriorityTask<int>> runner,
                                                                std::shared_ptr<PriorityTask<int>> elsewhere,
                                                                std::shared_ptr<PriorityTaskGroup> other_group,
                                                                engine::Ref<AsyncTaskManager> other_pump, testing::Journal* journal) {
  co_yield 1;  // from here on a group may step this task directly
  elsewhere->next(runner);
  other_group->AddTask(elsewhere, 0);
  for (int i = 0; i < 5 && !elsewhere->IsDone(); ++i) other_pump->FrameUpdate();
  journal->Add("shared and finished elsewhere");
}

class SharedMidStepTest : public testing::SchedulingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SharedMidStepTest, ATaskLetGoOfInsideItsOwnStepLivesUntilTheStepHasReturned) {
  group->SetStepsInnermostTasks(GetParam());
  auto other_pump = world.CreateEntity("Other pump")->Add<AsyncTaskManager>();
  auto other_group = std::make_shared<PriorityTaskGroup>(4);
  auto other_token = other_pump->RegisterTaskGroup(other_group);
  auto elsewhere = std::make_shared<PriorityTask<int>>(Counting(&journal, "elsewhere", 0));
  Watched inner_seen;
  {
    auto root = group->AddTask(Counting(&journal, "root", 0), 0);
    auto runner = root->next(Counting(&journal, "runner", 1));
    auto inner = runner->next(
        SharesItsRunnerAndHasItFinishedElsewhere(runner, elsewhere, other_group, other_pump, &journal));
    inner_seen.task = inner;
  }
  ASSERT_TRUE(PassUntil([&] { return elsewhere->IsDone(); }, 20));
  Pass();
  EXPECT_THAT(journal.lines, ::testing::Contains("shared and finished elsewhere"));
  // Kept only for the running phase it was let go of in.
  EXPECT_TRUE(inner_seen.Freed());
  other_token->Dispose();
}

INSTANTIATE_TEST_SUITE_P(Stepping, SharedMidStepTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Innermost" : "ThroughRoots"; });

}  // namespace
}  // namespace vemlo
