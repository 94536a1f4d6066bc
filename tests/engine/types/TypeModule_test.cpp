/*
 * Registers small local classes with TypeRegistry and checks what the resulting Type handles and
 * their modules answer. A registration names the class first and its bases after it, and puts the
 * entry in the core module or in one loaded by name. Lookups then go by name inside one module, or
 * by class across modules. The registry is static state shared by the tests, so the fixture
 * empties it before and after each of them. The last test needs no registry and checks how a
 * method description answers member filters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Errors.h"
#include "engine/types/Type.h"
#include "engine/types/TypeRegistry.h"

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
// Shape is deliberately the second base: its part normally lies behind Other's, so a Shape pointer
// to a Square differs from the pointer to the whole object.
struct Square : Other, Shape {};
struct Abstract {
  virtual ~Abstract() = default;
  virtual void F() = 0;
};
struct Circle : Shape {};

// The negative value matters for ordering: read as unsigned, -5 would sort after 7 instead of
// before 0.
enum class Signed { Low = -5, Zero = 0, High = 7 };

// Resetting in the constructor shields a test from entries left by earlier suites, and resetting
// in the destructor keeps its own entries from later ones.
class TypeModuleTest : public ::testing::Test {
 protected:
  TypeModuleTest() { TypeRegistry::ResetForTests(); }
  ~TypeModuleTest() override { TypeRegistry::ResetForTests(); }
};

TEST_F(TypeModuleTest, AnInstanceIsMadeAsAnyRegisteredBaseAndNothingElse) {
  // Shape and Other are not registered themselves here; being named as bases is enough for Create
  // to hand out a Square as either of them.
  const auto square = TypeRegistry::Core().Register<Square, Shape, Other>("test::Square");
  EXPECT_EQ(Type::ByName("test::Square"), square);
  EXPECT_EQ(Type::Of<Square>(), square);
  EXPECT_EQ(Type::Of<Square>().Module(), &TypeRegistry::Core());
  auto as_shape = square.Create<Shape>();
  EXPECT_EQ(as_shape->id, 1);  // the base subobject, not the start of the object
  // The cast succeeds only if the pointer leads to a complete Square, so it rules out a bare Shape
  // having been made.
  EXPECT_NE(dynamic_cast<Square*>(as_shape.get()), nullptr);
  EXPECT_EQ(square.Create<Other>()->other, 2);
  // Abstract is not among the bases Square was registered with, which is a cast error, unlike the
  // NotSupportedError for a type that cannot be made at all.
  EXPECT_THROW((void)square.Create<Abstract>(), InvalidCastError);
}

TEST_F(TypeModuleTest, ATypeWithoutADefaultConstructorCannotBeMade) {
  // Registering an abstract class is allowed; the refusal comes later, when an instance is asked
  // for.
  const auto abstract = TypeRegistry::Core().Register<Abstract>("test::Abstract");
  EXPECT_FALSE(abstract.CanCreate());
  EXPECT_THROW((void)abstract.Create<Abstract>(), NotSupportedError);
}

TEST_F(TypeModuleTest, ModulesKeepTheirLoadOrderAndTheCoreLookupAsksOnlyTheCore) {
  auto& game = TypeRegistry::LoadModule("game");
  game.Register<Shape>("game::Shape");
  // Loading a name again returns the module already there, which is why the list below holds two
  // modules and not three.
  EXPECT_EQ(&TypeRegistry::LoadModule("game"), &game);
  ASSERT_EQ(TypeRegistry::Modules().size(), 2u);
  EXPECT_EQ(TypeRegistry::Modules()[0], &TypeRegistry::Core());
  EXPECT_EQ(TypeRegistry::Modules()[1], &game);
  EXPECT_EQ(TypeRegistry::Core().Name(), "engine");
  EXPECT_EQ(&TypeRegistry::LoadModule("engine"), &TypeRegistry::Core());
  // Lookup by name through Type or TypeRegistry stops at the core, so a class of another module
  // has to be asked for through that module, while Type::Of finds it from the class alone.
  EXPECT_TRUE(Type::ByName("game::Shape").IsNull());
  EXPECT_EQ(TypeRegistry::FindByName("game::Shape"), nullptr);
  EXPECT_FALSE(game.Find("game::Shape").IsNull());
  EXPECT_EQ(Type::Of<Shape>().Module(), &game);
  // An unregistered class still has a Type, but one with a null module.
  EXPECT_EQ(Type::Of<Other>().Module(), nullptr);
}

TEST_F(TypeModuleTest, NamesBelongToTheirModuleAndAClassToOneModule) {
  auto& game = TypeRegistry::LoadModule("game");
  auto& tools = TypeRegistry::LoadModule("tools");
  const auto shape = game.Register<Shape>("Shape");
  const auto circle = tools.Register<Circle, Shape>("Shape");  // the same name in another module
  TypeRegistry::Register<Other>("Shape");                      // and in the core
  EXPECT_EQ(game.Find("Shape"), shape);
  EXPECT_EQ(tools.Find("Shape"), circle);
  EXPECT_EQ(Type::ByName("Shape"), Type::Of<Other>());
  EXPECT_TRUE(circle.DerivesFrom(shape)) << "derivation crosses modules";
  // The count spans modules: Shape in game, Circle in tools and Other in the core make three.
  EXPECT_EQ(TypeRegistry::Count(), 3u);

  EXPECT_EQ(game.Register<Shape>("Shape"), shape) << "the same again is harmless";
  // Each call is wrapped in a lambda so that it runs inside EXPECT_THROW and not while the table
  // is built. Square is unregistered at this point, so in its row the taken name is the conflict.
  const std::vector<std::pair<const char*, std::function<void()>>> conflicts = {
      {"a registered class in another module", [&] { tools.Register<Shape>("Shape"); }},
      {"a registered class under another name", [&] { game.Register<Shape>("Form"); }},
      {"a name the module gives another class", [&] { game.Register<Square, Shape>("Shape"); }},
      {"an enumeration without a name", [&] { game.RegisterEnum<Signed>("", {}); }},
  };
  for (const auto& [name, call] : conflicts) EXPECT_THROW(call(), ArgumentError) << name;
  // A refused registration must leave nothing behind: the count is still three and Shape still
  // belongs to game.
  EXPECT_EQ(TypeRegistry::Count(), 3u);
  EXPECT_EQ(Type::Of<Shape>().Module(), &game);
}

TEST_F(TypeModuleTest, AnEnumerationListsItsValueNamesByValue) {
  // The pairs are given as 7, -5, 0 and come back as Low, Zero, High, so the order follows the
  // values and not the order of declaration.
  const auto type = TypeRegistry::RegisterEnum<Signed>("Signed", {{7, "High"}, {-5, "Low"}, {0, "Zero"}});
  EXPECT_TRUE(type.IsEnum());
  EXPECT_EQ(type.EnumNames(), (std::vector<std::string>{"Low", "Zero", "High"}));
  EXPECT_FALSE(type.CanCreate()) << "an enumeration is not made by name";
  EXPECT_EQ(Type::ByName("Signed"), Type::Of<Signed>());

  const auto shape = TypeRegistry::Register<Shape>("Shape");
  EXPECT_FALSE(shape.IsEnum());
  EXPECT_TRUE(shape.EnumNames().empty());
  // Circle is not registered in this test and Type() is null; both must answer quietly instead of
  // throwing.
  EXPECT_FALSE(Type::Of<Circle>().IsEnum());
  EXPECT_TRUE(Type().EnumNames().empty());
}

TEST_F(TypeModuleTest, MethodsAreDeclaredWithTheClassAndKeepTheirOrder) {
  // Two entries share the name Load but differ in their flags, so the list must neither merge
  // entries by name nor sort them.
  const std::vector<MethodDescription> methods = {{"Load", true, false}, {"Save", false, true}, {"Load", false, true}};
  const auto shape = TypeRegistry::Register<Shape>("Shape", methods);
  EXPECT_EQ(shape.Methods(), methods);
  EXPECT_EQ(TypeRegistry::Register<Shape>("Shape", methods), shape) << "the same again is harmless";
  // Repeating a registration is accepted when the method list is equal too; here one entry stands
  // against three, and the stored list has to survive the refusal.
  EXPECT_THROW(TypeRegistry::Register<Shape>("Shape", {{"Load"}}), ArgumentError) << "other methods";
  EXPECT_EQ(shape.Methods(), methods);
  EXPECT_TRUE(Type::Of<Circle>().Methods().empty());
  EXPECT_TRUE(Type().Methods().empty());
}

TEST_F(TypeModuleTest, EveryLookupByNameCountsInItsModule) {
  auto& game = TypeRegistry::LoadModule("game");
  game.Register<Shape>("Shape");
  (void)game.Find("Shape");
  (void)game.Find("Missing");  // misses count too
  EXPECT_EQ(game.LookupCount(), 2u);
  // The core's count is compared with a value taken just before, so the test does not depend on
  // lookups made earlier. The core has no Shape here, so this miss adds one to the core and
  // nothing to game.
  const auto core_lookups = TypeRegistry::Core().LookupCount();
  (void)Type::ByName("Shape");
  EXPECT_EQ(TypeRegistry::Core().LookupCount(), core_lookups + 1);
  EXPECT_EQ(game.LookupCount(), 2u);
}

TEST_F(TypeModuleTest, AResetLeavesTheSameCoreAloneAndEmpty) {
  // The address is kept to show that a reset empties the core in place, leaving pointers to it
  // valid, while the other modules leave the list.
  auto* core = &TypeRegistry::Core();
  TypeRegistry::Register<Shape>("Shape");
  TypeRegistry::LoadModule("game").Register<Circle, Shape>("Circle");
  (void)Type::ByName("Shape");
  TypeRegistry::ResetForTests();
  EXPECT_EQ(&TypeRegistry::Core(), core);
  EXPECT_EQ(TypeRegistry::Modules(), (std::vector<TypeModule*>{core}));
  EXPECT_EQ(TypeRegistry::Count(), 0u);
  // This has to be read before the next line, because Type::ByName is itself a lookup and would
  // raise the count to one.
  EXPECT_EQ(core->LookupCount(), 0u);
  EXPECT_TRUE(Type::ByName("Shape").IsNull());
  EXPECT_EQ(Type::Of<Circle>().Module(), nullptr);
  auto& tools = TypeRegistry::LoadModule("tools");
  EXPECT_EQ((tools.Register<Circle, Shape>("Circle").Module()), &tools) << "a class may register anew";
}

TEST_F(TypeModuleTest, AnObjectsTypeIsItsActualClass) {
  const Square square;
  const Shape& as_shape = square;
  // The type comes from the object and not from the reference's declared class, and it needs no
  // registration. A type without virtual functions, such as int, yields its declared type.
  EXPECT_EQ(Type::OfObject(as_shape), Type::Of<Square>());
  EXPECT_NE(Type::OfObject(as_shape), Type::Of<Shape>());
  const int number = 0;
  EXPECT_EQ(Type::OfObject(number), Type::Of<int>());
}

TEST(MethodDescriptionTest, MemberFiltersNeedAMatchingKindAndAccess) {
  const MethodDescription method{"Run", false, true};
  EXPECT_TRUE(method.Matches(MemberFilter::Instance | MemberFilter::Public));
  EXPECT_FALSE(method.Matches(MemberFilter::Static | MemberFilter::Public));
  EXPECT_FALSE(method.Matches(MemberFilter::Instance | MemberFilter::NonPublic));
  // A filter must name a kind as well as an access; Public alone leaves the kind open and matches
  // nothing.
  EXPECT_FALSE(method.Matches(MemberFilter::Public));
}

}  // namespace
}  // namespace engine
