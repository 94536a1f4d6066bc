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

TEST_F(TaskSingletonTest, FirstCreatedRegistersAndADuplicateStaysAlive) {
  auto first = world.CreateEntity("A")->AddComponent<OneTask>();
  auto second = world.CreateEntity("B")->AddComponent<OneTask>();
  EXPECT_EQ(OneTask::GetInstance(), first);
  world.Step(0.0f);
  EXPECT_TRUE(second);

  auto firstComponent = world.CreateEntity("C")->AddComponent<OneComponentTask>();
  world.CreateEntity("D")->AddComponent<OneComponentTask>();
  EXPECT_EQ(OneComponentTask::GetInstance(), firstComponent);
}

TEST_F(TaskSingletonTest, FinalisingAnyTaskOfTheClassClearsTheRegistration) {
  world.CreateEntity("A")->AddComponent<OneTask>();
  auto duplicate = world.CreateEntity("B")->AddComponent<OneTask>();
  duplicate->TaskFinalize();
  EXPECT_TRUE(OneTask::GetInstance().IsEmpty());

  world.CreateEntity("C")->AddComponent<OneComponentTask>();
  auto duplicateComponent = world.CreateEntity("D")->AddComponent<OneComponentTask>();
  duplicateComponent->TaskFinalize();
  EXPECT_TRUE(OneComponentTask::GetInstance().IsEmpty());
}

TEST_F(TaskSingletonTest, DestroyingTheRegisteredTaskFromOutsideClearsItAndLeavesItsCategory) {
  auto system = world.CreateEntity("Tasks")->AddComponent<TaskSystem>();
  system->Create(1);
  auto instance = world.CreateEntity("A")->AddComponent<OneTask>();
  system->Add(0, instance);
  world.DestroyImmediate(instance->EntityRef());
  EXPECT_TRUE(OneTask::GetInstance().IsEmpty());
  EXPECT_TRUE(system->GetRootNode(0)->m_Tasks.empty());
  auto next = world.CreateEntity("B")->AddComponent<OneTask>();
  EXPECT_EQ(OneTask::GetInstance(), next);
}

TEST_F(TaskSingletonTest, ADestroyedRegistrationCountsAsNone) {
  auto first = world.CreateEntity("A")->AddComponent<OneComponentTask>();
  world.DestroyImmediate(first->EntityRef());  // no finaliser runs for a TaskComponent
  auto next = world.CreateEntity("B")->AddComponent<OneComponentTask>();
  EXPECT_EQ(OneComponentTask::GetInstance(), next);
}

}  // namespace
}  // namespace vemlo::testing
