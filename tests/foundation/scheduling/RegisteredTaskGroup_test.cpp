// A system's own group and its registration with the pump: served once per pass while registered,
// never twice however often it registers, not at all once unregistered or renewed.

#include "SchedulingTestSupport.h"
#include "foundation/scheduling/RegisteredTaskGroup.h"

namespace vemlo {
namespace {

using testing::Counting;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RegisteredGroupTest : public testing::SchedulingTest {};

TEST_F(RegisteredGroupTest, ARegisteredGroupIsServedOncePerPassUntilItIsUnregistered) {
  RegisteredTaskGroup own(2);
  EXPECT_EQ(own->PararelExecuteNum, 2);
  EXPECT_FALSE(own.IsRegistered());
  own->AddTask(Counting(&journal, "own", 5), 0);
  Pass();
  Pass();
  EXPECT_THAT(journal.lines, IsEmpty()) << "an unregistered group is not served";

  ASSERT_TRUE(own.Register());
  ASSERT_TRUE(own.Register()) << "registering again replaces the registration";
  EXPECT_TRUE(own.IsRegistered());
  Pass();  // starts the root
  Pass();
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("own:1", "own:2")) << "one step per pass, not one per registration";

  own.Unregister();
  EXPECT_FALSE(own.IsRegistered());
  Pass();
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("own:1", "own:2"));
  own.Unregister();  // nothing to undo
}

TEST_F(RegisteredGroupTest, RenewingUnregistersAndDropsTheOldGroupWithItsChains) {
  RegisteredTaskGroup own(3);
  ASSERT_TRUE(own.Register());
  const std::weak_ptr<PriorityTaskGroup> old = own.Group();
  own->AddTask(Counting(&journal, "old", 5), 0);
  Pass();
  Pass();
  ASSERT_THAT(journal.lines, ElementsAre("old:1"));

  own.Renew();
  EXPECT_FALSE(own.IsRegistered());
  Pass();  // the pump lets go of the unregistered group in its next pass
  EXPECT_TRUE(old.expired()) << "nothing keeps the old group and its chains";
  EXPECT_EQ(own->PararelExecuteNum, 3) << "the new group has the same limit";

  own->AddTask(Counting(&journal, "new", 0), 0);
  ASSERT_TRUE(own.Register());
  Pass();
  Pass();
  EXPECT_THAT(journal.lines, ElementsAre("old:1", "new:1"));
}

TEST_F(RegisteredGroupTest, WithoutALivePumpNothingIsRegistered) {
  RegisteredTaskGroup own(1);
  world.DestroyNow(pump);
  EXPECT_FALSE(own.Register());
  EXPECT_FALSE(own.IsRegistered());
  AsyncTaskManager::ResetForTests();
  EXPECT_FALSE(own.Register());
}

}  // namespace
}  // namespace vemlo
