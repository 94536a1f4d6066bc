/*
 * Checks the task system that runs plain shared objects and entity components side by side through
 * one interface. Tasks are added to one of three categories, the update and late-update passes are
 * called by hand, and the hooks write lines to a journal that shows what ran and in which order.
 * Statuses are checked along with it, since the two kinds end differently: a plain task stays
 * killed, while a component's entity is destroyed at the engine's next step.
 */
#include "TaskTestSupport.h"

namespace vemlo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using S = E_TASK_STATUS;

class TaskSystem2Test : public TaskWorldTest {
 protected:
  // Three categories make 0 to 2 the valid numbers that the tests below rely on.
  TaskSystem2Test() {
    system = world.CreateEntity("Tasks")->Add<TaskSystem2>();
    system->Create(3);
  }

  // The script's braces follow the member order of HookScript: journal, name, then the four hook
  // actions, left empty. The task keeps a pointer to the fixture's journal, so it must not run
  // hooks after the fixture is gone.
  std::shared_ptr<JournalTaskCS> MakePlain(const std::string& name) {
    auto task = std::make_shared<JournalTaskCS>();
    task->script = {&journal, name, {}, {}, {}, {}};
    return task;
  }
  engine::Ref<JournalTaskComponent> MakeComponent(const std::string& name) {
    auto task = world.CreateEntity(name)->Add<JournalTaskComponent>();
    task->script = {&journal, name, {}, {}, {}, {}};
    return task;
  }

  engine::Ref<TaskSystem2> system;
};

TEST_F(TaskSystem2Test, NewTasksStartStandbyInNoCategory) {
  auto plain = MakePlain("p");
  EXPECT_EQ(plain->TaskStatus(), S::STANDBY);
  EXPECT_EQ(plain->TaskTag(), 0);
  EXPECT_EQ(plain->TaskCategory(), TaskCS::INVALID_TASK_CATEGORY);
  EXPECT_EQ(MakeComponent("c")->TaskCategory(), TaskComponent::INVALID_TASK_CATEGORY);
}

// A rejected category returns null and leaves the task's category and status as they were, for Add
// and DelayAdd alike. A null task is a caller's error and throws instead.
TEST_F(TaskSystem2Test, ValidatesCategoriesAndRejectsInvalidOnes) {
  EXPECT_TRUE(system->ValidateTaskCategory(0));
  EXPECT_TRUE(system->ValidateTaskCategory(2));
  EXPECT_FALSE(system->ValidateTaskCategory(-1));
  EXPECT_FALSE(system->ValidateTaskCategory(3));
  auto plain = MakePlain("p");
  EXPECT_EQ(system->Add(3, plain, 1), nullptr);
  EXPECT_EQ(system->DelayAdd(-1, plain, 1), nullptr);
  EXPECT_EQ(plain->TaskCategory(), TaskCS::INVALID_TASK_CATEGORY);
  EXPECT_EQ(plain->TaskStatus(), S::STANDBY);
  EXPECT_THROW(system->Add(0, std::shared_ptr<ITask>()), engine::ArgumentNullError);
}

// The component was added second but runs first, because category 0 is walked before category 1.
// The delayed add leaves it SCHEDULED, and since it was made before the pass began, the very next
// update starts it.
TEST_F(TaskSystem2Test, RunsPlainAndComponentTasksThroughTheSameStatuses) {
  auto plain = MakePlain("p");
  auto component = MakeComponent("c");
  EXPECT_EQ(system->Add(1, plain, 6), plain);
  system->DelayAdd(0, component.Get());
  EXPECT_EQ(plain->TaskCategory(), 1);
  EXPECT_EQ(plain->TaskTag(), 6);
  EXPECT_EQ(component->TaskStatus(), S::SCHEDULED);
  system->TaskUpdate();
  system->TaskLateUpdate();
  EXPECT_THAT(journal, ElementsAre("c.Init", "c.Update", "p.Init", "p.Update", "c.Late", "p.Late"));
  EXPECT_EQ(plain->TaskStatus(), S::UPDATE);
  EXPECT_EQ(component->TaskStatus(), S::UPDATE);
}

// KillAll only marks the tasks; the late-update pass finalises them and empties the category. Tag
// 0 here means tasks of whatever tag. The component's reference stays set until the engine's step
// carries out the destroy.
TEST_F(TaskSystem2Test, DeletedPlainTaskStaysKilledAndAComponentTaskEndsDestroyed) {
  auto plain = MakePlain("p");
  auto component = MakeComponent("c");
  system->Add(0, plain);
  system->Add(0, component.Get());
  system->TaskUpdate();
  journal.clear();
  system->KillAll(0);
  system->TaskLateUpdate();
  EXPECT_THAT(journal, ElementsAre("p.Final", "c.Final"));
  EXPECT_EQ(plain->TaskStatus(), S::KILLED);
  EXPECT_EQ(component->TaskStatus(), S::DESTROYED);
  EXPECT_THAT(system->GetRootNode(0)->Tasks, IsEmpty());
  EXPECT_EQ(plain->TaskCategory(), 0);  // the category number stays with the task
  world.Step(0.0f);
  EXPECT_FALSE(component);
  system->TaskLateUpdate();
  EXPECT_THAT(journal, ElementsAre("p.Final", "c.Final"));  // finalised once
}

// With tag 0 the immediate form finalises the task tagged 0 on the spot and merely marks the one
// tagged 2, which is why its final line appears after FinalizeTaskSystem. The three categories
// outlive their tasks.
TEST_F(TaskSystem2Test, KillAllImmediateAndFinalizeTaskSystem) {
  auto zero = MakePlain("zero");
  auto two = MakePlain("two");
  system->Add(0, zero, 0);
  system->Add(1, two, 2);
  system->KillAllImmediate(0);
  EXPECT_THAT(journal, ElementsAre("zero.Final"));
  EXPECT_EQ(two->TaskStatus(), S::KILLED);
  system->FinalizeTaskSystem();
  EXPECT_THAT(journal, ElementsAre("zero.Final", "two.Final"));
  EXPECT_EQ(system->GetAllRootNodes().size(), 3u);
}

// The late-update pass turns REMOVED_TEMPORARY into POOLED_TEMPORARY and takes the task off the
// list without a finaliser. The number 2 left in the task must not make a later add to category 2
// believe it is still listed. After the re-add the task initialises afresh.
TEST_F(TaskSystem2Test, TemporaryRemovalKeepsTheFormerCategoryNumber) {
  auto plain = MakePlain("p");
  system->Add(2, plain);
  system->TaskUpdate();
  plain->SetTaskStatus(S::REMOVED_TEMPORARY);
  system->TaskLateUpdate();
  EXPECT_EQ(plain->TaskStatus(), S::POOLED_TEMPORARY);
  EXPECT_EQ(plain->TaskCategory(), 2);
  EXPECT_THAT(system->GetRootNode(2)->Tasks, IsEmpty());
  journal.clear();
  system->DelayAdd(2, plain);  // re-adding does not list it twice
  system->TaskUpdate();
  EXPECT_THAT(journal, ElementsAre("p.Init", "p.Update"));
  EXPECT_EQ(system->GetRootNode(2)->Tasks.size(), 1u);
}

// KillAll must go through the virtual Kill and not set the status directly, or an override would
// be passed over. The override still calls the base, which sets KILLED.
TEST_F(TaskSystem2Test, ATaskThatOverridesKillIsKilledThroughIt) {
  struct CountingKill : TaskCS {
    int kills = 0;
    void Kill() override {
      ++kills;
      TaskCS::Kill();
    }
  };
  auto task = std::make_shared<CountingKill>();
  system->Add(0, task, 3);
  system->KillAll(3);
  EXPECT_EQ(task->kills, 1);
  EXPECT_EQ(task->TaskStatus(), S::KILLED);
}

// The second call comes before the engine's step, while the component still exists, and must leave
// the pending destroy as it is.
TEST_F(TaskSystem2Test, DestroyEntityRunsOnce) {
  auto component = MakeComponent("c");
  component->DestroyEntity();
  EXPECT_EQ(component->TaskStatus(), S::DESTROYED);
  component->DestroyEntity();
  world.Step(0.0f);
  EXPECT_FALSE(component);
}

}  // namespace
}  // namespace vemlo::testing
