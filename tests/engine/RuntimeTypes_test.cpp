/*
 * Checks a registry that makes objects from registered types and finds them by name or by C++
 * type. A type is registered with a module, together with the bases it may be made as. The
 * registry is static state shared by the tests, so the fixture clears it before and after each
 * one; the binding flag test does without it.
 */
#include <gtest/gtest.h>

#include "engine/Errors.h"
#include "engine/RuntimeTypes.h"

namespace engine {
namespace {

struct Shape {
  virtual ~Shape() = default;
  int id = 1;
};
struct Other {
  virtual ~Other() = default;
  int other = 2;
};
// Other comes first, so Shape normally sits at an offset inside Square, and a pointer cast without
// adjustment would read the wrong member.
struct Square : Other, Shape {};
struct Abstract {
  virtual ~Abstract() = default;
  virtual void F() = 0;
};

class RuntimeTypesTest : public ::testing::Test {
 protected:
  RuntimeTypesTest() { RuntimeTypes::ResetForTests(); }
  ~RuntimeTypesTest() override { RuntimeTypes::ResetForTests(); }
};

TEST_F(RuntimeTypesTest, AnInstanceIsMadeAsAnyRegisteredBaseAndNothingElse) {
  const auto& square = RuntimeTypes::Core().Register<Square, Shape, Other>("test::Square");
  EXPECT_EQ(RuntimeTypes::Find("test::Square"), &square);
  EXPECT_EQ(RuntimeTypes::Of<Square>(), &square);
  auto as_shape = square.CreateInstanceAs<Shape>();
  EXPECT_EQ(as_shape->id, 1);  // the base subobject, not the start of the object
  EXPECT_NE(dynamic_cast<Square*>(as_shape.get()), nullptr);
  EXPECT_EQ(square.CreateInstanceAs<Other>()->other, 2);
  // Abstract was not among the bases given to Register.
  EXPECT_THROW((void)square.CreateInstanceAs<Abstract>(), InvalidCastError);
}

TEST_F(RuntimeTypesTest, ATypeWithoutADefaultConstructorCannotBeMade) {
  const auto& abstract = RuntimeTypes::Core().Register<Abstract>("test::Abstract");
  EXPECT_FALSE(abstract.IsDefaultConstructible());
  EXPECT_THROW((void)abstract.CreateInstanceAs<Abstract>(), NotSupportedError);
}

TEST_F(RuntimeTypesTest, ModulesKeepTheirLoadOrderAndTheCoreLookupAsksOnlyTheCore) {
  auto& game = RuntimeTypes::LoadModule("game");
  game.Register<Shape>("game::Shape");
  EXPECT_EQ(&RuntimeTypes::LoadModule("game"), &game);
  // The second load of "game" added no module; the one at index 0 was there without being loaded
  // here.
  ASSERT_EQ(RuntimeTypes::Modules().size(), 2u);
  EXPECT_EQ(RuntimeTypes::Modules()[1], &game);
  EXPECT_EQ(RuntimeTypes::Find("game::Shape"), nullptr);
  EXPECT_NE(game.Find("game::Shape"), nullptr);
}

TEST(MethodInfoTest, BindingFlagsNeedAMatchingKindAndAccess) {
  // The two flags say not static and public.
  const MethodInfo method{"Run", false, true};
  EXPECT_TRUE(method.Matches(BindingFlags::Instance | BindingFlags::Public));
  EXPECT_FALSE(method.Matches(BindingFlags::Static | BindingFlags::Public));
  EXPECT_FALSE(method.Matches(BindingFlags::Instance | BindingFlags::NonPublic));
  // Public alone names neither Instance nor Static, so the kind has nothing to match.
  EXPECT_FALSE(method.Matches(BindingFlags::Public));
}

}  // namespace
}  // namespace engine
