/*
 * Drives the entity-based task system by hand, pass by pass, and compares the journal its tasks
 * write with the expected order of hooks. A task is added to a category, initialised and updated
 * in the update pass, late-updated in the next pass, and finalised there once it has been killed.
 * Many tests act from inside a hook or destroy entities between passes, because the lists change
 * while they are being walked. The entity itself goes only when the engine steps, so a task
 * reference can outlive the task's finaliser.
 */
#include <stdexcept>

#include "TaskTestSupport.h"

namespace vemlo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using S = E_TASK_STATUS;

class TaskSystemTest : public TaskWorldTest {
 protected:
  // This system is the first one created after the base fixture's reset, so it becomes the
  // registered one.
  TaskSystemTest() {
    system = world.CreateEntity("Tasks")->Add<TaskSystem>();
    system->Create(3);
  }

  // The task is made but not added, so each test chooses its category, tag and moment. Its script
  // writes into the fixture's journal.
  engine::Ref<JournalTask> MakeTask(const std::string& name) {
    auto task = world.CreateEntity(name)->Add<JournalTask>();
    task->script.journal = &journal;
    task->script.name = name;
    return task;
  }

  // Names of the tasks listed in a category, in list order. The category must exist, since
  // GetRootNode gives null for others, and the tasks in it must be JournalTasks for the cast to
  // hold.
  std::vector<std::string> NamesIn(int category) const {
    std::vector<std::string> names;
    for (const auto& task : system->GetRootNode(category)->m_Tasks) names.push_back(task.As<JournalTask>()->script.name);
    return names;
  }

  // The qualified call is needed: this name hides the base's template, and an unqualified call
  // would not find it.
  void Frame() { TaskWorldTest::Frame(*system); }

  engine::Ref<TaskSystem> system;
};

// Lookup goes by position in the list of roots, not by the number stored in the root. After
// batches of 3 and 2, position 3 holds the root numbered 0.
TEST_F(TaskSystemTest, CreateNumbersCategoriesAndLooksThemUpByIndex) {
  EXPECT_EQ(system->GetAllRootNodes().size(), 3u);
  EXPECT_EQ(system->GetRootNode(2)->m_Category, 2);
  system->Create(2);  // the second batch numbers from 0 again
  ASSERT_EQ(system->GetAllRootNodes().size(), 5u);
  EXPECT_EQ(system->GetRootNode(3)->m_Category, 0);
  EXPECT_EQ(system->GetRootNode(4)->m_Category, 1);
  for (int category : {-1, 5, 100}) EXPECT_EQ(system->GetRootNode(category), nullptr) << category;
}

// Follows one task through its life: STANDBY until the first update, where initialise and update
// run together, then UPDATE, then KILLED until the late-update pass finalises it. The update pass
// after Kill must add no journal line.
TEST_F(TaskSystemTest, StatusMachineOverFrames) {
  auto task = MakeTask("a");
  EXPECT_EQ(task->GetStatus(), S::STANDBY);
  EXPECT_EQ(system->Add(1, task, 4), task);
  EXPECT_EQ(task->GetTag(), 4);
  EXPECT_EQ(task->GetRoot(), system->GetRootNode(1));
  EXPECT_EQ(task->GetStatus(), S::STANDBY);  // Add never touches the status

  system->TaskUpdate();
  EXPECT_THAT(journal, ElementsAre("a.Init", "a.Update"));
  EXPECT_EQ(task->GetStatus(), S::UPDATE);
  system->TaskLateUpdate();
  system->TaskUpdate();
  system->TaskLateUpdate();
  EXPECT_THAT(journal, ElementsAre("a.Init", "a.Update", "a.Late", "a.Update", "a.Late"));

  journal.clear();
  task->Kill();
  system->TaskUpdate();  // only STANDBY and UPDATE tasks are updated
  system->TaskLateUpdate();
  EXPECT_THAT(journal, ElementsAre("a.Final"));
  EXPECT_EQ(task->GetStatus(), S::DESTROYED);
  EXPECT_EQ(task->GetRoot(), nullptr);
  EXPECT_THAT(NamesIn(1), IsEmpty());
  EXPECT_TRUE(task);  // the entity goes at the end of the frame
  world.Step(0.0f);
  EXPECT_FALSE(task);
  EXPECT_THAT(journal, ElementsAre("a.Final"));  // the engine's destroy does not finalise again
}

// The task added to category 0 runs first though it was added second; the two in category 2 keep
// the order they were added in.
TEST_F(TaskSystemTest, CategoriesRunInIndexOrderAndTasksInInsertionOrder) {
  auto a = MakeTask("a");
  auto b = MakeTask("b");
  auto c = MakeTask("c");
  system->Add(2, a);
  system->Add(0, b);
  system->Add(2, c);
  system->TaskUpdate();
  EXPECT_THAT(journal, ElementsAre("b.Init", "b.Update", "a.Init", "a.Update", "c.Init", "c.Update"));
}

// Category 3 is the first number past the end. The failed calls must not apply their tag of 9 or
// detach the task, so the checks expect the earlier category and tag.
TEST_F(TaskSystemTest, InvalidCategoryReturnsNoneAndLeavesTheTaskWhereItWas) {
  auto task = MakeTask("a");
  system->Add(1, task, 3);
  for (int category : {-1, 3}) {
    EXPECT_FALSE(system->Add(category, task, 9)) << category;
    EXPECT_FALSE(system->DelayAdd(category, task, 9)) << category;
  }
  EXPECT_EQ(task->GetRoot(), system->GetRootNode(1));
  EXPECT_EQ(task->GetTag(), 3);
  EXPECT_EQ(task->GetStatus(), S::STANDBY);
}

// Adding a listed task again moves it, so it never stands in two categories. ChangeCategory with
// an unknown number still detaches it, unlike Add, which leaves it in place.
TEST_F(TaskSystemTest, ChangeCategoryMovesAndAMissingTaskIsAnError) {
  auto task = MakeTask("a");
  system->Add(0, task);
  system->Add(2, task);
  EXPECT_THAT(NamesIn(0), IsEmpty());
  EXPECT_THAT(NamesIn(2), ElementsAre("a"));
  task->ChangeCategory(7);  // not found: in none
  EXPECT_EQ(task->GetRoot(), nullptr);
  EXPECT_THAT(NamesIn(2), IsEmpty());
  EXPECT_THROW(system->Add(0, engine::Ref<Task>()), engine::ArgumentNullError);
}

// The fixture's system was registered first, so the task lands in that system's category 1 and the
// one the call went through stays empty.
TEST_F(TaskSystemTest, AddingThroughAnUnregisteredSystemJoinsTheRegisteredOne) {
  auto other = world.CreateEntity("Other")->Add<TaskSystem>();
  other->Create(3);
  auto task = MakeTask("a");
  EXPECT_EQ(other->Add(1, task), task);
  EXPECT_THAT(NamesIn(1), ElementsAre("a"));
  EXPECT_THAT(other->GetRootNode(1)->m_Tasks, IsEmpty());
}

// The walk sees tasks appended while it runs, so an added task gets its first update in the same
// pass. The delayed one is SCHEDULED, is passed over for the rest of this frame, and starts in the
// next update.
TEST_F(TaskSystemTest, TaskAddedDuringThePassRunsInThatPassButADelayedOneWaitsAFrame) {
  auto first = MakeTask("first");
  auto added = MakeTask("added");
  auto delayed = MakeTask("delayed");
  system->Add(0, first);
  first->script.on_update = [&] {
    // Cleared first so that the next update does not add the two tasks again.
    first->script.on_update = nullptr;
    system->Add(0, added);
    system->DelayAdd(0, delayed);
  };
  system->TaskUpdate();
  EXPECT_THAT(journal, ElementsAre("first.Init", "first.Update", "added.Init", "added.Update"));
  EXPECT_EQ(delayed->GetStatus(), S::SCHEDULED);
  system->TaskLateUpdate();  // a SCHEDULED task is not late-updated
  journal.clear();
  system->TaskUpdate();
  EXPECT_THAT(journal, ElementsAre("first.Update", "added.Update", "delayed.Init", "delayed.Update"));
}

// The pass goes on to update after initialise without looking at the status again and then sets
// UPDATE, which overwrites the KILLED set in the hook. A kill asked for while initialising is
// therefore lost.
TEST_F(TaskSystemTest, KillInsideInitialiseStillUpdatesAndEndsTheFrameRunning) {
  auto task = MakeTask("a");
  system->Add(0, task);
  task->script.on_initialize = [&] { task->Kill(); };
  system->TaskUpdate();
  EXPECT_THAT(journal, ElementsAre("a.Init", "a.Update"));
  EXPECT_EQ(task->GetStatus(), S::UPDATE);
}

// Unlike in initialise, a kill here holds: the status is looked at after the hook has run, so the
// finaliser follows in the same pass.
TEST_F(TaskSystemTest, KillInsideLateUpdateIsFinalisedInThatPass) {
  auto task = MakeTask("a");
  system->Add(0, task);
  task->script.on_late_update = [&] { task->Kill(); };
  system->TaskUpdate();
  system->TaskLateUpdate();
  EXPECT_THAT(journal, ElementsAre("a.Init", "a.Update", "a.Late", "a.Final"));
  EXPECT_EQ(task->GetStatus(), S::DESTROYED);
}

// A tag other than 0 picks the tasks that carry it, across categories. After the frame the task
// tagged 5 is gone, while the one tagged 7 has started normally.
TEST_F(TaskSystemTest, KillAllByTag) {
  auto five = MakeTask("five");
  auto seven = MakeTask("seven");
  system->Add(0, five, 5);
  system->Add(1, seven, 7);
  system->KillAll(5);
  EXPECT_EQ(five->GetStatus(), S::KILLED);
  EXPECT_EQ(seven->GetStatus(), S::STANDBY);
  Frame();
  EXPECT_FALSE(five);
  EXPECT_TRUE(seven);
  EXPECT_EQ(seven->GetStatus(), S::UPDATE);

  system->KillAll(0);  // 0 kills every task
  EXPECT_EQ(seven->GetStatus(), S::KILLED);
}

// Zero means something else here than in KillAll: it is matched as a tag for the deletion at once,
// while the task tagged 2 is only marked KILLED. That one stays listed until the late-update pass
// finalises it.
TEST_F(TaskSystemTest, KillAllImmediateWithZeroDeletesOnlyTheTasksTaggedZeroAtOnce) {
  auto zero = MakeTask("zero");
  auto two = MakeTask("two");
  system->Add(0, zero, 0);
  system->Add(0, two, 2);
  system->KillAllImmediate(0);
  EXPECT_THAT(journal, ElementsAre("zero.Final"));
  EXPECT_EQ(zero->GetStatus(), S::DESTROYED);
  EXPECT_EQ(two->GetStatus(), S::KILLED);
  EXPECT_THAT(NamesIn(0), ElementsAre("two"));
  system->TaskUpdate();
  system->TaskLateUpdate();
  EXPECT_THAT(journal, ElementsAre("zero.Final", "two.Final"));
}

// Tasks are finalised without waiting for a pass, and the entities follow at the engine's step.
// The three roots remain, now empty.
TEST_F(TaskSystemTest, FinalizeTaskSystemDeletesEveryTaskAndKeepsTheCategories) {
  auto a = MakeTask("a");
  auto b = MakeTask("b");
  system->Add(0, a, 1);
  system->Add(2, b, 2);
  system->FinalizeTaskSystem();
  EXPECT_THAT(journal, ElementsAre("a.Final", "b.Final"));
  EXPECT_EQ(system->GetAllRootNodes().size(), 3u);
  for (int category = 0; category < 3; ++category) EXPECT_THAT(NamesIn(category), IsEmpty());
  world.Step(0.0f);
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
}

// Pooling takes the task out of its category but keeps its entity, which the engine's step shows
// by leaving the reference set. DelayAdd then schedules it, and it runs its initialise hook a
// second time, as a new task would.
TEST_F(TaskSystemTest, TemporaryRemovalPoolsWithoutFinalisingAndDelayAddRestarts) {
  auto task = MakeTask("a");
  system->Add(1, task);
  Frame();
  journal.clear();
  task->RemoveFromTaskSystemTemporary();
  EXPECT_EQ(task->GetStatus(), S::REMOVED_TEMPORARY);
  system->TaskUpdate();
  system->TaskLateUpdate();
  EXPECT_THAT(journal, IsEmpty());  // neither updated nor finalised
  EXPECT_EQ(task->GetStatus(), S::POOLED_TEMPORARY);
  EXPECT_EQ(task->GetRoot(), nullptr);
  EXPECT_THAT(NamesIn(1), IsEmpty());
  world.Step(0.0f);
  EXPECT_TRUE(task);

  system->DelayAdd(1, task);
  EXPECT_EQ(task->GetStatus(), S::SCHEDULED);
  system->TaskUpdate();
  EXPECT_THAT(journal, ElementsAre("a.Init", "a.Update"));
}

// The list is a, b, c and the walk stands at index 1 when b removes a. The list is then b, c, with
// c at index 1, and the walk moves on to index 2, which is past the end. Changing how the walk
// counts would change which tasks run in such a frame.
TEST_F(TaskSystemTest, ARemovalInFrontOfTheWalkSkipsTheNextTaskForThatPass) {
  auto a = MakeTask("a");
  auto b = MakeTask("b");
  auto c = MakeTask("c");
  for (auto& t : {a, b, c}) system->Add(0, t);
  system->TaskUpdate();
  journal.clear();
  b->script.on_update = [&] { a->RemoveFromTaskSystem(); };
  system->TaskUpdate();
  EXPECT_THAT(journal, ElementsAre("a.Update", "b.Update"));  // c shifted onto b's index
}

// No pass runs here: the entity's own destruction must call the finaliser and unlist the task, or
// the category would keep a dead reference.
TEST_F(TaskSystemTest, DestroyingATaskEntityFromOutsideFinalisesIt) {
  auto task = MakeTask("a");
  system->Add(0, task);
  world.DestroyNow(task->EntityRef());
  EXPECT_THAT(journal, ElementsAre("a.Final"));
  EXPECT_THAT(NamesIn(0), IsEmpty());
}

// The one journal line comes from the destruction. The update pass must then neither initialise
// the task nor trip over the entry it left.
TEST_F(TaskSystemTest, AScheduledTaskDestroyedBeforeTheNextPassIsSkipped) {
  auto task = MakeTask("a");
  system->DelayAdd(0, task);
  world.DestroyNow(task->EntityRef());
  system->TaskUpdate();
  EXPECT_THAT(journal, ElementsAre("a.Final"));
}

// The exception passes through TaskUpdate to the caller, and b is not reached. The statuses are
// left consistent: a had already been initialised, so the next pass only updates it, and b starts
// then.
TEST_F(TaskSystemTest, AnExceptionLeavesThePassAndLaterTasksWaitForTheNextFrame) {
  auto a = MakeTask("a");
  auto b = MakeTask("b");
  system->Add(0, a);
  system->Add(0, b);
  a->script.on_update = [&] {
    // Cleared before the throw so that the second pass gets through.
    a->script.on_update = nullptr;
    throw std::runtime_error("boom");
  };
  EXPECT_THROW(system->TaskUpdate(), std::runtime_error);
  EXPECT_THAT(journal, ElementsAre("a.Init", "a.Update"));
  EXPECT_EQ(b->GetStatus(), S::STANDBY);
  system->TaskUpdate();
  EXPECT_THAT(journal, ElementsAre("a.Init", "a.Update", "a.Update", "b.Init", "b.Update"));
}

}  // namespace
}  // namespace vemlo::testing
