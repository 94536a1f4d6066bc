/*
 * Checks what a Type handle can do for classes known to the registry: be found by name, serve as a
 * map key, tell derivation, make instances and add components to an entity. The fixture registers
 * a small class tree in the core module, and the tests reach it through Type::ByName or Type::Of,
 * which must yield equal handles. Derivation and creation rest on the bases given at registration,
 * not on the C++ declarations, so one class is left out on purpose to show the difference.
 */
#include "engine/types/Type.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/World.h"
#include "engine/types/TypeRegistry.h"

namespace engine {
namespace {

struct Shape {
  virtual ~Shape() = default;
  [[nodiscard]] virtual std::string Kind() const = 0;
};
// Unrelated to Shape, so it serves both as a second base and as a wrong target for a cast.
struct Named {
  virtual ~Named() = default;
  std::string label = "unnamed";
};
struct Square : Shape {
  [[nodiscard]] std::string Kind() const override { return "square"; }
};
// Two bases, so the second one sits at an offset inside the object.
struct Tile : Square, Named {
  // Set in the constructor so that reading "tile" through a Named pointer shows both that the
  // constructor ran and that the pointer reaches the right part of the object.
  Tile() { label = "tile"; }
  [[nodiscard]] std::string Kind() const override { return "tile"; }
};
// Concrete but without a default constructor, which separates this obstacle from being abstract.
struct NoDefault : Shape {
  explicit NoDefault(int) {}
  [[nodiscard]] std::string Kind() const override { return "none"; }
};
// Derives from Square in C++, yet the registry does not know it, so it counts as having no bases
// and cannot be created through its Type.
struct Unregistered : Square {};

class Marker : public Component {};
class SpecialMarker : public Marker {};

class TypeTest : public ::testing::Test {
 protected:
  // Each registration lists direct bases only; Tile reaches Shape through the entry of Square.
  // Component is named as a base without being registered here.
  TypeTest() {
    TypeRegistry::ResetForTests();
    TypeRegistry::Register<Shape>("Shape");
    TypeRegistry::Register<Named>("Named");
    TypeRegistry::Register<Square, Shape>("Square");
    TypeRegistry::Register<Tile, Square, Named>("Tile");
    TypeRegistry::Register<NoDefault, Shape>("NoDefault");
    TypeRegistry::Register<Marker, Component>("Marker");
    TypeRegistry::Register<SpecialMarker, Marker>("SpecialMarker");
  }
  ~TypeTest() override { TypeRegistry::ResetForTests(); }
};

TEST_F(TypeTest, ATypeIsFoundByItsRegisteredNameAndWorksAsAKey) {
  EXPECT_EQ(Type::ByName("Tile"), Type::Of<Tile>());
  EXPECT_EQ(Type::ByName("Tile").Name(), "Tile");
  EXPECT_TRUE(Type::ByName("tile").IsNull()) << "names are exact";
  EXPECT_TRUE(Type::ByName("Unregistered").IsNull());
  EXPECT_FALSE(Type::Of<Unregistered>().IsRegistered());
  // Without a registered name the type falls back to the qualified C++ name, whereas Tile above
  // answers with the short name it was given.
  EXPECT_EQ(Type::Of<Unregistered>().Name(), "engine::(anonymous namespace)::Unregistered");
  EXPECT_EQ(Type().Name(), "");

  // Entries are stored under a handle obtained one way and read back through the other, so
  // equality and hash must agree for both.
  std::unordered_map<Type, int> map;
  map[Type::Of<Square>()] = 1;
  map[Type::ByName("Tile")] = 2;
  EXPECT_EQ(map.at(Type::ByName("Square")), 1);
  EXPECT_EQ(map.at(Type::Of<Tile>()), 2);
  EXPECT_EQ(map.count(Type()), 0u);
}

TEST_F(TypeTest, DerivationFollowsRegisteredBases) {
  // The two flags differ when a type meets itself: it can hold its own values but is not its own
  // subclass. A null type on either side gives false for both and does not throw.
  struct Case {
    Type type;
    Type base;
    bool subclass;
    bool assignable;  // base.CanHoldValueOf(type)
  };
  const Case cases[] = {
      {Type::Of<Square>(), Type::Of<Shape>(), true, true},
      {Type::Of<Tile>(), Type::Of<Shape>(), true, true},  // two levels up
      {Type::Of<Tile>(), Type::Of<Named>(), true, true},  // second base
      {Type::Of<Tile>(), Type::Of<Tile>(), false, true},  // not its own subclass
      {Type::Of<Shape>(), Type::Of<Square>(), false, false},
      {Type::Of<Named>(), Type::Of<Shape>(), false, false},
      {Type::Of<Unregistered>(), Type::Of<Shape>(), false, false},  // bases unknown
      {Type::Of<SpecialMarker>(), Type::Of<Component>(), true, true},
      {Type(), Type::Of<Shape>(), false, false},
      {Type::Of<Shape>(), Type(), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type.DerivesFrom(c.base), c.subclass) << c.type.Name() << " < " << c.base.Name();
    EXPECT_EQ(c.base.CanHoldValueOf(c.type), c.assignable) << c.base.Name() << " <- " << c.type.Name();
  }
  // Bases lists the direct bases in the order of registration; Shape, two levels up, is not among
  // them.
  EXPECT_EQ(Type::Of<Tile>().Bases(), (std::vector<Type>{Type::Of<Square>(), Type::Of<Named>()}));
}

TEST_F(TypeTest, DefaultConstructionGivesTheInstanceSeenAsTheAskedBase) {
  const auto tile = Type::ByName("Tile");
  ASSERT_TRUE(tile.CanCreate());
  EXPECT_EQ(tile.Create<Tile>()->Kind(), "tile");
  EXPECT_EQ(tile.Create<Shape>()->Kind(), "tile");
  EXPECT_EQ(tile.Create<Named>()->label, "tile") << "the pointer must be adjusted to the second base";
  EXPECT_EQ(Type::ByName("Square").Create<Shape>()->Kind(), "square");
}

TEST_F(TypeTest, ConstructionThatCannotWorkIsRefused) {
  // All three share one error because no instance can be made, whatever base is asked for.
  // Unregistered could be constructed in C++, but the registry holds no way to do it.
  const std::vector<std::pair<const char*, std::function<void()>>> not_supported = {
      {"abstract", [] { (void)Type::Of<Shape>().Create<Shape>(); }},
      {"no default constructor", [] { (void)Type::Of<NoDefault>().Create<Shape>(); }},
      {"not registered", [] { (void)Type::Of<Unregistered>().Create<Shape>(); }},
  };
  for (const auto& [name, call] : not_supported) EXPECT_THROW(call(), NotSupportedError) << name;
  // Square can be made, but Named is not one of its bases, so the cast is what fails.
  EXPECT_THROW((void)Type::Of<Square>().Create<Named>(), InvalidCastError);
  // Components are refused even as their own class; they come into being on an entity through
  // AddComponentTo, as the next test does.
  EXPECT_THROW((void)Type::Of<Marker>().Create<Marker>(), InvalidOperationError);
  EXPECT_FALSE(Type::Of<Marker>().CanCreate());
}

TEST_F(TypeTest, ComponentTypesAreAddedToAnEntityByName) {
  World world;
  const auto entity = world.CreateEntity("e");
  const auto type = Type::ByName("SpecialMarker");
  ASSERT_TRUE(type.IsComponent());
  const auto added = type.AddComponentTo(*entity);
  EXPECT_TRUE(added.As<SpecialMarker>());
  // A search for the base class finds the derived component, and it is the same one that was
  // returned.
  EXPECT_EQ(entity->FindComponent<Marker>(), added);
  EXPECT_THROW((void)Type::Of<Tile>().AddComponentTo(*entity), InvalidOperationError);
}

TEST_F(TypeTest, RegistrationConflictsAreArgumentErrors) {
  // The extra parentheses keep the macro from splitting its arguments at the comma between the
  // template arguments.
  EXPECT_EQ((TypeRegistry::Register<Square, Shape>("Square")), Type::Of<Square>()) << "the same again is harmless";
  // Square is already known, so its rows clash with the stored entry, while Unregistered is new
  // and can fail on the name alone.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"another name", [] { TypeRegistry::Register<Square, Shape>("Box"); }},
      {"other bases", [] { TypeRegistry::Register<Square>("Square"); }},
      {"a taken name", [] { TypeRegistry::Register<Unregistered, Square>("Tile"); }},
      {"no name", [] { TypeRegistry::Register<Unregistered>(""); }},
  };
  // Taken before the refused calls, so the comparison afterwards shows that none of them added an
  // entry; the last check shows that Tile kept its name.
  const auto count = TypeRegistry::Count();
  for (const auto& [name, call] : cases) EXPECT_THROW(call(), ArgumentError) << name;
  EXPECT_EQ(TypeRegistry::Count(), count);
  EXPECT_EQ(Type::ByName("Tile"), Type::Of<Tile>());
}

}  // namespace
}  // namespace engine
