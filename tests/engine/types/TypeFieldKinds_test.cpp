/*
 * Checks how C++ members declared to the type registry are described, read, written and visited.
 * The fixture registers a small set of types afresh for each test, and the tests look up fields of
 * Kit by name. From there a field is followed along two paths: boxed, where its value is copied
 * into or out of a BoxedValue, and in place, where the objects it holds are handed to a sink with
 * their address, type and a pointer that keeps them alive.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/World.h"
#include "engine/types/BoxedValue.h"
#include "engine/types/HeldObjects.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace engine {
namespace {

enum class Shade : std::uint8_t { Light = 1, Dark = 2 };

// Carries no fields of its own; it is registered as an interface, which decides the kind reported
// for a pointer to it.
class Shape {
 public:
  virtual ~Shape() = default;
};

struct Spot {
  int x = 0;
};

// The virtual destructor makes the class polymorphic, so a Kit held through a Chassis pointer can
// still be recognised at run time.
class Chassis {
 public:
  virtual ~Chassis() = default;
  int m_ChassisId = 1;
  std::string m_ChassisNote;
};

// One field of every declared kind, and the marks.
class Kit final : public Chassis {
 public:
  float m_Weight = 1.5f;
  Shade m_Shade = Shade::Dark;
  std::string m_Title = "kit";
  // Stays null in these tests, which makes it the case of a field that could hold an object but
  // has none to hand over.
  std::shared_ptr<Kit> m_Next;
  Spot m_Spot;
  std::array<int, 3> m_Triple{1, 2, 3};
  std::vector<std::shared_ptr<Kit>> m_Kits;
  Ref<Entity> m_Owner;
  std::shared_ptr<Shape> m_Shape;
  // Public in C++ but declared non-public to the registry: the marks come from the registration,
  // not from the access specifier.
  int m_Cache = 0;
  // The registration adds no mark for this one; being const is what makes the field read-only.
  const int m_Fixed = 4;
  static int s_Made;
};
int Kit::s_Made = 0;

class TypeFieldKindsTest : public ::testing::Test {
 protected:
  TypeFieldKindsTest() {
    // The registry is shared by the whole process, so it is emptied both before and after each
    // test; types left from elsewhere could otherwise clash with these.
    TypeRegistry::ResetForTests();
    TypeRegistry::RegisterEnum<Shade>("Shade", {{1, "Light"}, {2, "Dark"}});
    TypeRegistry::Register<Shape>("Shape", TypeDeclaration<Shape>().AsInterface());
    TypeRegistry::Register<Spot>("Spot", TypeDeclaration<Spot>().AsStruct().Field("x", &Spot::x));
    // NonPublic and Transient mark only the field named just before them, so m_ChassisId stays
    // public and serialised.
    TypeRegistry::Register<Chassis>("Chassis", TypeDeclaration<Chassis>()
                                             .Field("m_ChassisId", &Chassis::m_ChassisId)
                                             .Field("m_ChassisNote", &Chassis::m_ChassisNote).NonPublic().Transient());
    // The second template argument names the base, through which Kit also lists the fields of
    // Chassis.
    TypeRegistry::Register<Kit, Chassis>("Kit", TypeDeclaration<Kit>()
                                                 .Field("m_Weight", &Kit::m_Weight)
                                                 .Field("m_Shade", &Kit::m_Shade)
                                                 .Field("m_Title", &Kit::m_Title)
                                                 .Field("m_Next", &Kit::m_Next)
                                                 .Field("m_Spot", &Kit::m_Spot)
                                                 .Field("m_Triple", &Kit::m_Triple)
                                                 .Field("m_Kits", &Kit::m_Kits)
                                                 .Field("m_Owner", &Kit::m_Owner)
                                                 .Field("m_Shape", &Kit::m_Shape)
                                                 .Field("m_Cache", &Kit::m_Cache).NonPublic().Transient()
                                                 .Field("m_Fixed", &Kit::m_Fixed)
                                                 .StaticField("s_Made", &Kit::s_Made));
  }
  ~TypeFieldKindsTest() override { TypeRegistry::ResetForTests(); }

  // Asks for static and non-public members too, so that any declared field can be found. A
  // misspelt name throws instead of dereferencing an empty result.
  static ListedField FieldOf(std::string_view name) {
    auto field = Type::Of<Kit>().FindField(name, MemberFilter::Instance | MemberFilter::Static | MemberFilter::Public |
                                                     MemberFilter::NonPublic);
    if (!field) throw KeyNotFoundError(std::string(name));
    return *field;
  }
};

TEST_F(TypeFieldKindsTest, EveryDeclaredKindWithItsNameAndItemType) {
  struct Case {
    const char* field;
    TypeKind kind;
    const char* name;
    Type item;
  };
  // A shared_ptr is reported as what it points to: m_Next is a class named Kit, while m_Shape is
  // an interface because of how Shape was registered. Only the array, the sequence and the
  // reference have an item type; the others compare equal to an empty Type. The array's name
  // carries its length, as in int32[3], and the sequence's does not.
  const Case cases[] = {
      {"m_Weight", TypeKind::Primitive, "float", {}},
      {"m_Shade", TypeKind::Enumeration, "Shade", {}},
      {"m_Title", TypeKind::Text, "string", {}},
      {"m_Next", TypeKind::Class, "Kit", {}},
      {"m_Spot", TypeKind::Struct, "Spot", {}},
      {"m_Triple", TypeKind::Array, "int32[3]", Type::Of<int>()},
      {"m_Kits", TypeKind::Sequence, "Kit[]", Type::Of<Kit>()},
      {"m_Owner", TypeKind::ObjectReference, "Ref<Entity>", Type::Of<Entity>()},
      {"m_Shape", TypeKind::Interface, "Shape", {}},
  };
  for (const auto& c : cases) {
    const Type declared = FieldOf(c.field)->DeclaredType();
    EXPECT_EQ(declared.Kind(), c.kind) << c.field;
    EXPECT_STREQ(TypeKindName(declared.Kind()), TypeKindName(c.kind));
    EXPECT_EQ(declared.ShortName(), c.name) << c.field;
    EXPECT_EQ(declared.ItemType(), c.item) << c.field;
  }
  EXPECT_STREQ(TypeKindName(TypeKind::ObjectReference), "object reference");
}

TEST_F(TypeFieldKindsTest, ListingOrderIsOwnFieldsInDeclarationOrderThenTheBases) {
  std::vector<std::string> names;
  // The filter covers instance members, public or not, so m_Cache is listed and the static s_Made
  // is left out.
  for (const auto& field : Type::Of<Kit>().Fields(kInstanceMembers)) names.push_back(field->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"m_Weight", "m_Shade", "m_Title", "m_Next", "m_Spot", "m_Triple", "m_Kits",
                                             "m_Owner", "m_Shape", "m_Cache", "m_Fixed", "m_ChassisId", "m_ChassisNote"}));
}

TEST_F(TypeFieldKindsTest, MarksStaticPublicSerialisedAndWritable) {
  struct Case {
    const char* field;
    bool is_static, is_public, serialised, writable;
  };
  const Case cases[] = {
      {"m_Weight", false, true, true, true},  {"m_Cache", false, false, false, true},
      {"m_Fixed", false, true, true, false},  {"s_Made", true, true, false, true},
      {"m_ChassisNote", false, false, false, true},
  };
  for (const auto& c : cases) {
    const auto field = FieldOf(c.field);
    EXPECT_EQ(field->IsStatic(), c.is_static) << c.field;
    EXPECT_EQ(field->IsPublic(), c.is_public) << c.field;
    EXPECT_EQ(field->IsSerialized(), c.serialised) << c.field;
    // A static field is not serialised and yet not transient either. For s_Made both flags are
    // therefore false, while m_Cache, an instance field that is not serialised, has to be
    // transient.
    EXPECT_EQ(field->IsTransient(), !c.serialised && !c.is_static) << c.field;
    EXPECT_EQ(field->IsWritable(), c.writable) << c.field;
  }
  // A transient mark is part of the registration's shape.
  EXPECT_THROW(TypeRegistry::Register<Chassis>("Chassis", TypeDeclaration<Chassis>()
                                                        .Field("m_ChassisId", &Chassis::m_ChassisId)
                                                        .Field("m_ChassisNote", &Chassis::m_ChassisNote).NonPublic()),
               ArgumentError);
}

TEST_F(TypeFieldKindsTest, ArraysBoxAsSequencesOfTheirLength) {
  Kit kit;
  const auto triple = FieldOf("m_Triple");
  const BoxedValue boxed = triple.ReadFromObject(kit);
  EXPECT_EQ(boxed.Items().items, (std::vector<BoxedValue>{1, 2, 3}));
  // The new value reuses the sequence type read from the field and has exactly three items; the
  // single item tried below does not fit the fixed length and is refused.
  triple.WriteToObject(kit, BoxedValue::OfSequence(boxed.Items().type, Type::Of<int>(), {7, 8, 9}));
  EXPECT_EQ(kit.m_Triple, (std::array<int, 3>{7, 8, 9}));
  EXPECT_THROW(triple.WriteToObject(kit, BoxedValue::OfSequence(boxed.Items().type, Type::Of<int>(), {1})), ArgumentError);
  EXPECT_EQ(kit.m_Triple, (std::array<int, 3>{7, 8, 9})) << "a refused write changes nothing";
}

// Collects what a field hands over in place.
struct Gathered final : HeldObjectSink {
  std::vector<HeldObject> objects;
  void Take(HeldObject object) override { objects.push_back(std::move(object)); }
};

TEST_F(TypeFieldKindsTest, ReferencesBoxTheLiveObjectAndAreMetInPlaceEvenWhenDestroyed) {
  World world;
  const auto entity = world.CreateEntity("owner");
  auto kit = std::make_shared<Kit>();
  kit->m_Owner = entity;
  const auto owner = FieldOf("m_Owner");
  EXPECT_EQ(owner.ReadFromObject(*kit).ObjectAs<Entity>().get(), entity.Lock().get());

  // This strong pointer keeps the entity's memory in place after it is destroyed, so its address
  // can still be compared below.
  const auto memory = entity.Lock();
  world.DestroyNow(entity);
  EXPECT_TRUE(owner.ReadFromObject(*kit).IsNone()) << "boxed as its handle tests: none";
  Gathered gathered;
  // The first argument is the owner's address and the second shares its ownership; the result is
  // the number of objects handed to the sink.
  EXPECT_EQ(owner.VisitHeldIn(kit.get(), kit, gathered), 1u);
  ASSERT_EQ(gathered.objects.size(), 1u);
  EXPECT_EQ(gathered.objects[0].address, memory.get()) << "in place, a destroyed object is still met";
  EXPECT_EQ(gathered.objects[0].type, Type::Of<Entity>());

  // Writing an empty box clears the reference.
  owner.WriteToObject(*kit, BoxedValue());
  EXPECT_TRUE(kit->m_Owner.IsEmpty());
}

TEST_F(TypeFieldKindsTest, InPlaceAccessMeetsValuesInsideTheirOwnerAndItemsInOrder) {
  auto kit = std::make_shared<Kit>();
  auto first = std::make_shared<Kit>();
  // One item is empty and one is the kit itself, so the count and the order of the visit can both
  // be checked. The self-reference is a cycle that would keep the kit alive for good, hence the
  // clear at the end.
  kit->m_Kits = {first, nullptr, kit};
  Gathered spot;
  EXPECT_EQ(FieldOf("m_Spot").VisitHeldIn(kit.get(), kit, spot), 1u);
  EXPECT_EQ(spot.objects[0].address, &kit->m_Spot);
  // The pointer addresses the member but shares the kit's reference count, so holding the spot
  // keeps the whole kit alive. That is why the two use counts agree.
  EXPECT_EQ(spot.objects[0].keep.get(), &kit->m_Spot) << "shares ownership with the kit";
  EXPECT_EQ(spot.objects[0].keep.use_count(), kit.use_count());

  Gathered kits;
  EXPECT_EQ(FieldOf("m_Kits").VisitHeldIn(kit.get(), kit, kits), 2u) << "empty items are not handed over";
  EXPECT_EQ(kits.objects[0].address, first.get());
  EXPECT_EQ(kits.objects[1].address, kit.get());

  Gathered none;
  // Plain numbers, alone or in an array, hold no objects by their type. m_Next differs: its type
  // can hold one, but it is null, so the visit gives 0.
  EXPECT_FALSE(FieldOf("m_Weight")->HoldsObjects());
  EXPECT_FALSE(FieldOf("m_Triple")->HoldsObjects());
  EXPECT_EQ(FieldOf("m_Next").VisitHeldIn(kit.get(), kit, none), 0u);
  kit->m_Kits.clear();  // no cycle left
}

TEST_F(TypeFieldKindsTest, AnObjectHeldAsABaseIsDescribedAsItsRegisteredClass) {
  auto kit = std::make_shared<Kit>();
  const std::shared_ptr<Chassis> as_part = kit;
  // Only the base pointer is passed in, so the answer Kit has to come from the object's run-time
  // type.
  const auto described = internal::DescribeHeld(as_part.get(), as_part);
  EXPECT_EQ(described.type, Type::Of<Kit>());
  EXPECT_EQ(described.address, kit.get());
  // Local to this test and not registered, so a lookup by run-time type finds nothing and the
  // static type Chassis is used.
  class Unregistered final : public Chassis {};
  auto plain = std::make_shared<Unregistered>();
  const auto fallback = internal::DescribeHeld(static_cast<Chassis*>(plain.get()), plain);
  EXPECT_EQ(fallback.type, Type::Of<Chassis>()) << "an unregistered class is read as the class it is held as";
}

}  // namespace
}  // namespace engine
