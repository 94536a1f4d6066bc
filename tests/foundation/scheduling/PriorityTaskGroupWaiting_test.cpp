// A chain whose step only waits for something another holder has (StepOnlyWaits) holds no
// parallel place of its group until its next step: other roots start past it, and it counts again
// from its first step that does more.

#include "SchedulingTestSupport.h"

namespace vemlo {
namespace {

using ::testing::ElementsAre;

// Waits (marking each such step) while `*wait` holds, then works `steps` steps and ends.
engine::RoutineOf<int> WaitingThenWorking(const bool* wait, int steps, testing::Journal* journal) {
  while (*wait) {
    PriorityTaskGroup::StepOnlyWaits();
    co_yield 0;
  }
  for (int k = 1; k <= steps; ++k) {
    journal->Add("worked " + std::to_string(k));
    co_yield k;
  }
}

class GroupWaitingTest : public testing::SchedulingTest {};

TEST_F(GroupWaitingTest, AWaitingChainHoldsNoPlaceUntilItWorksAgain) {
  group->SetPararelExecuteNum(1);
  bool wait = true;
  auto waiter = group->AddTask(WaitingThenWorking(&wait, 3, &journal), 20);
  Pass();  // started
  Pass();  // its first step only waits
  EXPECT_EQ(group->RunningNum(), 1);
  EXPECT_EQ(group->WaitingNum(), 1);
  // The limit is one, and the one running chain holds no place: a root at the same level starts.
  auto behind = group->AddTask(testing::Counting(&journal, "behind", 5), 20);
  Pass();
  EXPECT_EQ(group->RunningNum(), 2);
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("behind:1"));
  // Once the waiter works, it holds its place again: a third root waits behind the two.
  wait = false;
  Pass();
  EXPECT_EQ(group->WaitingNum(), 0);
  auto third = group->AddTask(testing::Counting(&journal, "third", 0), 20);
  Pass();
  EXPECT_EQ(group->RunningNum(), 2) << "the third did not start while two chains held places";
  ASSERT_TRUE(PassUntil([&] { return third->IsDone(); }));
  EXPECT_TRUE(waiter->IsDone());
  EXPECT_THAT(journal.lines,
              ElementsAre("behind:1", "worked 1", "behind:2", "worked 2", "behind:3", "worked 3", "behind:4", "behind:5", "third:1"));
}

TEST_F(GroupWaitingTest, AMarkOutsideAPassChangesNothing) {
  group->SetPararelExecuteNum(1);
  PriorityTaskGroup::StepOnlyWaits();
  auto first = group->AddTask(testing::Counting(&journal, "first", 3), 20);
  Pass();
  PriorityTaskGroup::StepOnlyWaits();
  auto second = group->AddTask(testing::Counting(&journal, "second", 0), 20);
  Pass();
  EXPECT_EQ(group->WaitingNum(), 0);
  EXPECT_EQ(group->RunningNum(), 1) << "a working chain holds its place";
  ASSERT_TRUE(PassUntil([&] { return second->IsDone(); }));
  EXPECT_THAT(journal.lines, ElementsAre("first:1", "first:2", "first:3", "first:4", "second:1"));
}

}  // namespace
}  // namespace vemlo
