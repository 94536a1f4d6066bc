/*
 * Checks the viewer that lists a task system's categories under the names of an enumeration looked
 * up in the type registry. First a type name is set, which fills the names, then an update pairs
 * them with the registered system's roots, and the task lists are read from the result. The type
 * registry is shared between tests, so the fixture resets it before and after and registers its
 * own two modules.
 */
#include "foundation/tasks/TaskViewer.h"

#include "TaskTestSupport.h"
#include "engine/types/TypeRegistry.h"

namespace vemlo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The values 0 to 2 match the positions of the roots the viewer names.
enum class TaskCategory { System, Collision, Effect };
enum class ToolCategory { Tool };
struct NotAnEnum {};

class TaskViewerTest : public TaskWorldTest {
 protected:
  TaskViewerTest() {
    engine::TypeRegistry::ResetForTests();
    auto& game = engine::TypeRegistry::LoadModule(std::string(TaskViewer::ASSEMBLY_NAME));
    // Declared out of order: the names come back by value.
    game.RegisterEnum<TaskCategory>("TaskCategory", {{2, "Effect"}, {0, "System"}, {1, "Collision"}});
    // A registered type that is no enumeration, for the case where the lookup succeeds but the
    // kind is wrong.
    game.Register<NotAnEnum>("NotAnEnum");
    engine::TypeRegistry::LoadModule("tools").RegisterEnum<ToolCategory>("ToolCategory", {{0, "Tool"}});
  }
  ~TaskViewerTest() override { engine::TypeRegistry::ResetForTests(); }

  TaskViewer viewer;
};

TEST_F(TaskViewerTest, SetEnumTypeNameReadsTheGameModulesEnumeration) {
  viewer.SetEnumTypeName("TaskCategory");
  ASSERT_TRUE(viewer.EnumType());
  EXPECT_EQ(viewer.EnumType().Name(), "TaskCategory");
  EXPECT_THAT(viewer.EnumNames(), ElementsAre("System", "Collision", "Effect"));

  // Three ways to fail: a type that is not an enumeration, an unknown name, and an enumeration
  // that lives in another module. A good name is set first each time, so that the check shows the
  // old type and names being cleared.
  for (const char* name : {"NotAnEnum", "Missing", "ToolCategory"}) {
    viewer.SetEnumTypeName("TaskCategory");
    viewer.SetEnumTypeName(name);
    EXPECT_FALSE(viewer.EnumType()) << name;
    EXPECT_THAT(viewer.EnumNames(), IsEmpty()) << name;
  }
}

// The last case asks for a name that exists, but in the other module; the lookup stays within the
// module given.
TEST_F(TaskViewerTest, GetTypeGivesNoneOnAnyFailure) {
  EXPECT_TRUE(TaskViewer::GetType("tools", "ToolCategory"));
  EXPECT_FALSE(TaskViewer::GetType("no such module", "ToolCategory"));
  EXPECT_FALSE(TaskViewer::GetType("tools", "TaskCategory"));
}

// Both conditions are tried alone, names and system, and each by itself must yield an empty list
// and not an error.
TEST_F(TaskViewerTest, ViewsTheRegisteredSystemsLiveTaskLists) {
  viewer.UpdateTaskViewInfoList();  // no names yet: nothing
  EXPECT_THAT(viewer.TaskViewInfoList(), IsEmpty());
  viewer.SetEnumTypeName("TaskCategory");
  viewer.UpdateTaskViewInfoList();  // no task system yet: nothing
  EXPECT_THAT(viewer.TaskViewInfoList(), IsEmpty());

  auto system = world.CreateEntity("Tasks")->Add<TaskSystem>();
  system->Create(3);
  auto task = world.CreateEntity("T")->Add<JournalTask>();
  system->Add(1, task);
  viewer.UpdateTaskViewInfoList();
  ASSERT_EQ(viewer.TaskViewInfoList().size(), 3u);
  EXPECT_EQ(viewer.TaskViewInfoList()[1].m_CategoryName, "Collision");
  EXPECT_EQ(viewer.TaskViewInfoList()[1].m_CategoryId, 1);
  EXPECT_EQ(viewer.GetTasks(1)->size(), 1u);

  auto later = world.CreateEntity("U")->Add<JournalTask>();
  system->Add(1, later);
  EXPECT_EQ(viewer.GetTasks(1)->size(), 2u);  // live, not a copy
  // An unknown category gives a pointer to an empty list, not null, so it can be dereferenced
  // here.
  EXPECT_THAT(*viewer.GetTasks(7), IsEmpty());
}

// Four roots meet three names, so the root at index 3 has none and the update throws.
TEST_F(TaskViewerTest, ACategoryWithoutANameIsAnError) {
  viewer.SetEnumTypeName("TaskCategory");
  auto system = world.CreateEntity("Tasks")->Add<TaskSystem>();
  system->Create(4);
  EXPECT_THROW(viewer.UpdateTaskViewInfoList(), engine::ArgumentOutOfRangeError);
}

}  // namespace
}  // namespace vemlo::testing
