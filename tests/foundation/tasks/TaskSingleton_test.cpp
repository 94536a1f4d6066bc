/*
 * Checks how the two singleton task bases register an instance: the first one created wins, and
 * finalising or destroying tasks frees the place for a later one. One class is declared for each
 * base, because the two differ when an entity is destroyed from outside. The registration is
 * static and outlasts a test's world, so the fixture resets it on both sides of each test.
 */
#include "foundation/tasks/TaskSingleton.h"

#include "TaskTestSupport.h"

namespace vemlo::testing {
namespace {

class OneTask : public TaskSingleton<OneTask> {};
class OneComponentTask : public TaskSingleton2<OneComponentTask> {};

class TaskSingletonTest : public TaskWorldTest {
 protected:
  TaskSingletonTest() {
    OneTask::ResetForTests();
    OneComponentTask::ResetForTests();
  }
  ~TaskSingletonTest() override {
    OneTask::ResetForTests();
    OneComponentTask::ResetForTests();
  }
};

// A second task is neither registered nor removed. The engine step in between would carry out a
// deferred destroy, so second still being set afterwards shows that none was asked for.
TEST_F(TaskSingletonTest, FirstCreatedRegistersAndADuplicateStaysAlive) {
  auto first = world.CreateEntity("A")->Add<OneTask>();
  auto second = world.CreateEntity("B")->Add<OneTask>();
  EXPECT_EQ(OneTask::GetInstance(), first);
  world.Step(0.0f);
  EXPECT_TRUE(second);

  auto firstComponent = world.CreateEntity("C")->Add<OneComponentTask>();
  world.CreateEntity("D")->Add<OneComponentTask>();
  EXPECT_EQ(OneComponentTask::GetInstance(), firstComponent);
}

// The registration goes even though the finalised task is the duplicate and not the registered
// one: the finaliser does not compare itself with the instance.
TEST_F(TaskSingletonTest, FinalisingAnyTaskOfTheClassClearsTheRegistration) {
  world.CreateEntity("A")->Add<OneTask>();
  auto duplicate = world.CreateEntity("B")->Add<OneTask>();
  duplicate->TaskFinalize();
  EXPECT_TRUE(OneTask::GetInstance().IsEmpty());

  world.CreateEntity("C")->Add<OneComponentTask>();
  auto duplicateComponent = world.CreateEntity("D")->Add<OneComponentTask>();
  duplicateComponent->TaskFinalize();
  EXPECT_TRUE(OneComponentTask::GetInstance().IsEmpty());
}

// Destroying this kind of task runs its finaliser, which both clears the registration and takes
// the task out of category 0. The next one created can then register.
TEST_F(TaskSingletonTest, DestroyingTheRegisteredTaskFromOutsideClearsItAndLeavesItsCategory) {
  auto system = world.CreateEntity("Tasks")->Add<TaskSystem>();
  system->Create(1);
  auto instance = world.CreateEntity("A")->Add<OneTask>();
  system->Add(0, instance);
  world.DestroyNow(instance->EntityRef());
  EXPECT_TRUE(OneTask::GetInstance().IsEmpty());
  EXPECT_TRUE(system->GetRootNode(0)->m_Tasks.empty());
  auto next = world.CreateEntity("B")->Add<OneTask>();
  EXPECT_EQ(OneTask::GetInstance(), next);
}

// The registration still refers to the destroyed task here, so creating the next one must treat a
// dead reference like an empty one and replace it.
TEST_F(TaskSingletonTest, ADestroyedRegistrationCountsAsNone) {
  auto first = world.CreateEntity("A")->Add<OneComponentTask>();
  world.DestroyNow(first->EntityRef());  // no finaliser runs for a TaskComponent
  auto next = world.CreateEntity("B")->Add<OneComponentTask>();
  EXPECT_EQ(OneComponentTask::GetInstance(), next);
}

}  // namespace
}  // namespace vemlo::testing
