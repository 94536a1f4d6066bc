// Look-ups through a type's own slot against look-ups by name: they must give the same class for
// every registration, whenever the type was first named, on any thread, and forget it together.

#include <gtest/gtest.h>

#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Errors.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/types/Type.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"
#include "engine/types/TypeTable.h"

namespace engine {
namespace {

// The virtual destructor makes the struct polymorphic: a Shape reference still knows the actual
// class of its object, and the tests that hand such a reference to Type::OfObject depend on it.
struct Shape {
  virtual ~Shape() = default;
  int sides = 0;
};
struct Circle : Shape {
  float radius = 1.0f;
};
struct Point {
  int x = 0;
  int y = 0;
};
struct Path {
  std::vector<Point> points;
};
enum class Colour { Red = 1, Blue = 2 };
class Marker : public Component {};
struct GameShape : Shape {};  // registered as "Shape" in another module

// Named for the first time inside a test, never before.
struct Late : Shape {
  int weight = 3;
};
// Three levels, so that a walk from Bottom to Top has to pass through the registration of Middle.
struct Top {
  virtual ~Top() = default;
  int top = 1;
};
struct Middle : Top {
  int middle = 2;
};
struct Bottom : Middle {
  int bottom = 3;
};

// Each N makes a distinct type, so a test can name as many new types as it needs by counting up.
template <int N>
struct Fresh : Shape {};

// One row of expectations: the type taken from C++ next to the module, name and kind it was
// registered with, so that a test can start from either side and compare.
struct Registered {
  Type type;  // by the C++ type, through its slot
  const char* module;
  const char* name;
  TypeKind kind;
};

// The registry is static state shared by the whole test program, so the fixture empties it before
// and after each of its tests. Earlier registrations cannot leak in, though the slots that types
// drew remain.
class TypeIndexTest : public ::testing::Test {
 protected:
  TypeIndexTest() {
    TypeRegistry::ResetForTests();
    TypeRegistry::Register<Shape>("Shape", TypeDeclaration<Shape>().Field("sides", &Shape::sides));
    TypeRegistry::Register<Circle, Shape>("geometry::Circle", TypeDeclaration<Circle>().Field("radius", &Circle::radius));
    TypeRegistry::Register<Point>("Point", TypeDeclaration<Point>().AsStruct().Field("x", &Point::x).Field("y", &Point::y));
    TypeRegistry::Register<Path>("Path", TypeDeclaration<Path>().Field("points", &Path::points));
    TypeRegistry::RegisterEnum<Colour>("Colour", {{1, "Red"}, {2, "Blue"}});
    TypeRegistry::Register<Marker, Component>("Marker");
    // The second Shape goes into a module of its own, which keeps it apart from the first: a name
    // is looked up within one module.
    TypeRegistry::LoadModule("game").Register<GameShape, Shape>("Shape");
  }
  ~TypeIndexTest() override { TypeRegistry::ResetForTests(); }

  // Built from C++ types alone, so the rows remain usable after a reset and can show what was
  // forgotten. Keep them in step with the constructor: seven registrations, seven rows.
  static std::vector<Registered> Expected() {
    return {
        {Type::Of<Shape>(), "engine", "Shape", TypeKind::Class},
        {Type::Of<Circle>(), "engine", "geometry::Circle", TypeKind::Class},
        {Type::Of<Point>(), "engine", "Point", TypeKind::Struct},
        {Type::Of<Path>(), "engine", "Path", TypeKind::Class},
        {Type::Of<Colour>(), "engine", "Colour", TypeKind::Enumeration},
        {Type::Of<Marker>(), "engine", "Marker", TypeKind::Class},
        {Type::Of<GameShape>(), "game", "Shape", TypeKind::Class},
    };
  }

  static TypeModule& ModuleNamed(const char* name) { return TypeRegistry::LoadModule(name); }
};

TEST_F(TypeIndexTest, EveryRegisteredTypeIsTheSameByItsSlotByItsNameAndByItsTypeInfo) {
  const auto expected = Expected();
  ASSERT_EQ(TypeRegistry::Count(), expected.size());
  for (const auto& c : expected) {
    SCOPED_TRACE(c.name);
    const auto* by_slot = TypeRegistry::Find(c.type);
    ASSERT_NE(by_slot, nullptr);
    const Type by_name = ModuleNamed(c.module).Find(c.name);
    EXPECT_EQ(by_name, c.type);
    EXPECT_EQ(by_name.Index(), c.type.Index());
    EXPECT_EQ(TypeRegistry::Find(by_name), by_slot);
    EXPECT_EQ(TypeRegistry::Find(*c.type.TypeInfo()), by_slot) << "the look-up by identity";
    // FindByName takes no module and finds the Shape of the engine module, so the GameShape row,
    // also named Shape, is left out here.
    if (std::string(c.module) == "engine") {
      EXPECT_EQ(TypeRegistry::FindByName(c.name), by_slot);
    }
    EXPECT_EQ(by_slot->name, c.name);
    EXPECT_EQ(by_slot->module, &ModuleNamed(c.module));
    EXPECT_EQ(by_slot->type, c.type);
    EXPECT_EQ(c.type.Kind(), c.kind);
    EXPECT_EQ(by_name.ShortName(), c.type.ShortName());
  }
  // The registry's own list holds exactly these, each once.
  auto registered = TypeRegistry::RegisteredTypes();
  for (const auto& c : expected) std::erase(registered, c.type);
  EXPECT_TRUE(registered.empty());
  // Same-named classes of two modules stay apart.
  EXPECT_NE(ModuleNamed("game").Find("Shape"), Type::ByName("Shape"));
}

TEST_F(TypeIndexTest, AnObjectMetAsItsBaseHasTheSlotOfItsActualClass) {
  const Circle circle;
  const Shape& as_shape = circle;
  EXPECT_EQ(Type::OfObject(as_shape), Type::Of<Circle>());
  EXPECT_EQ(Type::OfObject(as_shape).Index(), Type::Of<Circle>().Index());
  EXPECT_EQ(TypeRegistry::Find(Type::OfObject(as_shape)), TypeRegistry::Find(Type::ByName("geometry::Circle")));
  EXPECT_EQ(Type::OfObject(as_shape).ShortName(), "Circle");
  EXPECT_EQ(Type::Of<const Circle>(), Type::Of<Circle>()) << "qualifiers name the same type";
  EXPECT_NE(Type::Of<Circle>().Index(), Type::Of<Shape>().Index());
  // A default Type names nothing and has no slot; looking it up gives null and does not throw.
  EXPECT_EQ(Type().Index(), Type::kNoIndex);
  EXPECT_EQ(TypeRegistry::Find(Type()), nullptr);
}

TEST_F(TypeIndexTest, ATypeNamedBeforeItIsRegisteredIsFoundByBothWaysOnceItIs) {
  const Late late;
  const Shape& as_shape = late;
  const Type early = Type::OfObject(as_shape);  // named first through an object, then by its C++ type
  const std::size_t index = early.Index();
  EXPECT_EQ(early, Type::Of<Late>());
  EXPECT_FALSE(early.IsRegistered());
  EXPECT_EQ(TypeRegistry::Find(early), nullptr);
  EXPECT_TRUE(Type::ByName("Late").IsNull());
  // Without a registration the kind falls back to Class, no fields are known, and even the C++
  // base is unseen, since bases come from Register and not from the language.
  EXPECT_EQ(early.Kind(), TypeKind::Class);
  EXPECT_TRUE(early.Fields(kInstanceMembers).empty());
  EXPECT_FALSE(early.DerivesFrom(Type::Of<Shape>()));

  TypeRegistry::Register<Late, Shape>("Late", TypeDeclaration<Late>().AsStruct().Field("weight", &Late::weight));
  EXPECT_TRUE(early.IsRegistered()) << "a Type taken before the registration sees it";
  EXPECT_EQ(early.Index(), index);
  EXPECT_EQ(Type::ByName("Late"), early);
  EXPECT_EQ(TypeRegistry::Find(early), TypeRegistry::FindByName("Late"));
  EXPECT_EQ(TypeRegistry::Find(*early.TypeInfo()), TypeRegistry::FindByName("Late"));
  EXPECT_EQ(Type::OfObject(as_shape).Kind(), TypeKind::Struct);
  EXPECT_TRUE(early.DerivesFrom(Type::Of<Shape>()));
  const auto fields = early.Fields(kInstanceMembers);
  ASSERT_EQ(fields.size(), 2u);  // its own, then its base's
  EXPECT_EQ(fields[0]->Name(), "weight");
  EXPECT_EQ(fields[1]->Name(), "sides");
}

TEST_F(TypeIndexTest, ABaseRegisteredAfterItsSubclassIsWalkedThroughOnceItIs) {
  TypeRegistry::Register<Top>("Top");
  // Names Middle as its base while Middle is not registered yet, which is allowed; the walk simply
  // ends there for now.
  TypeRegistry::Register<Bottom, Middle>("Bottom");
  Bottom bottom;
  // Asks anew at each call, so the results differ by the registration made between them. Null
  // means that no path to Top was found.
  const auto reach_top = [&] { return Type::Of<Bottom>().AdjustAddress(&bottom, Type::Of<Top>()); };
  EXPECT_TRUE(Type::Of<Bottom>().DerivesFrom(Type::Of<Middle>()));
  EXPECT_FALSE(Type::Of<Bottom>().DerivesFrom(Type::Of<Top>())) << "the middle's bases are not known yet";
  EXPECT_EQ(reach_top(), nullptr);

  TypeRegistry::Register<Middle, Top>("Middle");
  EXPECT_TRUE(Type::Of<Bottom>().DerivesFrom(Type::Of<Top>()));
  // static_cast gives the address C++ itself uses for the Top part, which the walk from Bottom
  // over Middle to Top must reproduce.
  EXPECT_EQ(reach_top(), static_cast<Top*>(&bottom));
  EXPECT_EQ(Type::ByName("Bottom").AdjustAddress(&bottom, Type::ByName("Top")), static_cast<Top*>(&bottom));
}

TEST_F(TypeIndexTest, AResetForgetsEveryRegistrationButKeepsEachTypesSlot) {
  const auto expected = Expected();
  std::vector<std::size_t> indexes;
  for (const auto& c : expected) indexes.push_back(c.type.Index());
  // Shows that there is a field to forget; without it the empty list after the reset would prove
  // nothing.
  ASSERT_EQ(Type::Of<Path>().Fields(kInstanceMembers).size(), 1u);

  TypeRegistry::ResetForTests();
  EXPECT_EQ(TypeRegistry::Count(), 0u);
  EXPECT_TRUE(TypeRegistry::RegisteredTypes().empty());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& c = expected[i];
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.type.IsRegistered());
    EXPECT_EQ(TypeRegistry::Find(c.type), nullptr);
    EXPECT_EQ(TypeRegistry::Find(*c.type.TypeInfo()), nullptr);
    // Asks Core and not ModuleNamed, which would load the game module again and spoil the count of
    // modules after the loop.
    EXPECT_TRUE(TypeRegistry::Core().Find(c.name).IsNull());
    EXPECT_EQ(c.type.Module(), nullptr);
    // Point was a Struct and Colour an Enumeration; with their registrations gone both fall back
    // to Class.
    EXPECT_EQ(c.type.Kind(), TypeKind::Class);
    EXPECT_TRUE(c.type.Fields(kInstanceMembers).empty());
    EXPECT_TRUE(c.type.EnumNames().empty());
    EXPECT_TRUE(c.type.Bases().empty());
    EXPECT_EQ(c.type.Index(), indexes[i]);
  }
  EXPECT_EQ(TypeRegistry::Modules().size(), 1u) << "the game module is gone";
  // The built-in types are not registrations and stay known.
  EXPECT_EQ(Type::Of<int>().Kind(), TypeKind::Primitive);
  EXPECT_EQ(Type::Of<std::vector<Point>>().Kind(), TypeKind::Sequence);
  EXPECT_EQ(Type::Of<std::vector<Point>>().ItemType(), Type::Of<Point>());

  // Registered anew, both ways agree again.
  const Type point = TypeRegistry::Register<Point>("Place");
  EXPECT_EQ(point.Index(), Type::Of<Point>().Index());
  EXPECT_EQ(Type::ByName("Place"), point);
  EXPECT_EQ(TypeRegistry::Find(point), TypeRegistry::FindByName("Place"));
  EXPECT_TRUE(Type::ByName("Point").IsNull());
  // The sequence takes its name from the item's present one, so Place gives Place[] although the
  // sequence itself was not registered.
  EXPECT_EQ(Type::Of<std::vector<Point>>().ShortName(), "Place[]");
}

TEST(TypeTableTest, KeepsOneValuePerTypeThatStaysPutWhileTheTableGrows) {
  TypeTable<int> table;
  const Circle circle;
  const Shape& as_shape = circle;
  EXPECT_EQ(table.Find(Type::Of<Circle>()), nullptr);
  // The pair's first part refers to the value inside the table, so assigning 7 below changes the
  // entry itself, and its address can be compared after the table has grown.
  auto [first, added] = table.TryEmplace(Type::Of<Circle>());
  EXPECT_TRUE(added);
  EXPECT_EQ(first, 0) << "made by default construction";
  first = 7;
  {
    const auto [again, added_again] = table.TryEmplace(Type::OfObject(as_shape));
    EXPECT_FALSE(added_again) << "the object's type is the same entry";
    EXPECT_EQ(&again, &first);
  }
  // Types first named now draw higher indexes: the table grows past them.
  const Type later[] = {Type::Of<Fresh<1>>(), Type::Of<Fresh<2>>(), Type::Of<Fresh<3>>(), Type::Of<Fresh<4>>()};
  for (std::size_t i = 0; i < std::size(later); ++i) table.TryEmplace(later[i]).first = static_cast<int>(i);
  EXPECT_EQ(table.Find(Type::Of<Circle>()), &first) << "a value stays where it was put";
  EXPECT_EQ(first, 7);
  EXPECT_EQ(*table.Find(later[3]), 3);
  EXPECT_EQ(table.Size(), 5u);
  EXPECT_EQ(table.Find(Type::Of<Shape>()), nullptr);

  EXPECT_EQ(table.Find(Type()), nullptr);
  EXPECT_THROW((void)table.TryEmplace(Type()), ArgumentNullError);
  EXPECT_EQ(std::as_const(table).Find(later[0]), table.Find(later[0]));
}

// Threads: first look-ups on several threads at once, and a thread that looked a class up before it
// was registered.
struct Thread0 : Shape {};
struct Thread1 : Shape {};
struct Thread2 : Shape {};
struct Thread3 : Shape {};

TEST(TypeIndexThreads, ClassesFirstMetOnSeveralThreadsAtOnceGetOneSlotEach) {
  const Thread0 t0;
  const Thread1 t1;
  const Thread2 t2;
  const Thread3 t3;
  const std::vector<const Shape*> objects = {&t0, &t1, &t2, &t3};
  constexpr int kThreads = 4;
  // One list per thread, made before the threads start: each thread appends to its own list, so no
  // lock is needed.
  std::vector<std::vector<std::size_t>> seen(kThreads);
  {
    // The end of the block joins the jthreads, so their lists are complete before they are read
    // below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Each thread starts with another class, so first look-ups overlap.
        for (std::size_t i = 0; i < objects.size(); ++i)
          seen[t].push_back(Type::OfObject(*objects[(i + t) % objects.size()]).Index());
      });
  }
  // Taken after the threads are done; asking by C++ type earlier would give the classes their
  // slots before the threads met them.
  const std::vector<std::size_t> indexes = {Type::Of<Thread0>().Index(), Type::Of<Thread1>().Index(),
                                            Type::Of<Thread2>().Index(), Type::Of<Thread3>().Index()};
  // The same rotation as in the threads: for t = 2 and i = 3 it gives (3 + 2) % 4 = 1, so the
  // index of Thread1 is expected.
  for (int t = 0; t < kThreads; ++t)
    for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(seen[t][i], indexes[(i + t) % objects.size()]);
}

struct SeenOnAThread : Shape {};

TEST(TypeIndexThreads, AThreadThatLookedAClassUpBeforeItWasRegisteredSeesTheRegistration) {
  // No fixture here, so the test clears the registry itself, at both ends.
  TypeRegistry::ResetForTests();
  const SeenOnAThread object;
  const Shape& as_shape = object;
  // Three promises fix the order: the thread looks, the main thread registers, the thread looks
  // again. Without them the registration could come before the first look.
  std::promise<bool> before;
  std::promise<void> registered;
  std::promise<bool> after;
  std::jthread thread([&, wait = registered.get_future()]() mutable {
    before.set_value(Type::OfObject(as_shape).IsRegistered());
    // Blocks until the main thread sets registered; the second look then meets whatever this
    // thread may have remembered from the first.
    wait.wait();
    after.set_value(Type::OfObject(as_shape).IsRegistered() &&
                    Type::OfObject(as_shape) == Type::ByName("SeenOnAThread"));
  });
  EXPECT_FALSE(before.get_future().get());
  TypeRegistry::Register<SeenOnAThread, Shape>("SeenOnAThread");
  registered.set_value();
  EXPECT_TRUE(after.get_future().get());
  thread.join();
  TypeRegistry::ResetForTests();
}

}  // namespace
}  // namespace engine
