/*
 * Checks that C++ objects can be listed, read and written through their registered descriptions,
 * and that boxed values keep their exact kind. The fixture registers an enum, an interface, a
 * struct, two bases and Sample, which derives from both; its tests then look a member up by name
 * and filter and use the resulting handle on a boxed object. The registry is shared by the whole
 * program, so the fixture resets it before and after each of its tests. The tests of plain boxed
 * values and of threads run without the fixture and make no registrations of their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/types/BoxedValue.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace engine {
namespace {

// The gap between 0 and 5 leaves numbers without a name; a value of 3, for one, is written as its
// number.
enum class Mood : std::int16_t { Calm = 0, Loud = 5 };

struct Label : FieldAttribute {
  explicit Label(std::string text) : text(std::move(text)) {}
  std::string text;
};
struct Range : FieldAttribute {
  Range(float low, float high) : low(low), high(high) {}
  float low;
  float high;
};
// Derived from Range, so a field marked with it must also be found when Range is asked for.
struct WideRange : Range {
  WideRange() : Range(-100.0f, 100.0f) {}
};

class Contract {
 public:
  virtual ~Contract() = default;
  [[nodiscard]] virtual int Size() const = 0;
};

struct Point {
  int x = 0;
  int y = 0;
};

class Base {
 public:
  virtual ~Base() = default;
  // Public to C++ but declared NonPublic in the fixture: the member filters go by the declaration,
  // not by the language.
  int m_BaseCount = 1;
  [[nodiscard]] std::string Title() const { return "base"; }
};

class Extra {
 public:
  virtual ~Extra() = default;
  double m_Extra = 0.25;
};

// Two bases, so the second one lies at an offset inside the object.
class Sample : public Base, public Extra {
 public:
  bool m_Flag = true;
  std::int8_t m_Small = -3;
  // The largest unsigned 64-bit value: a detour through a signed integer or a double would change
  // its digits.
  std::uint64_t m_Big = 18446744073709551615ull;
  float m_Ratio = 0.1f;
  std::string m_Name = "sample";
  Mood m_Mood = Mood::Loud;
  std::vector<int> m_Numbers{1, 2};
  std::shared_ptr<Sample> m_Next;
  Point m_Where{3, 4};
  std::shared_ptr<Contract> m_Contract;
  std::shared_ptr<TextBuilder> m_Log;
  int m_Old = 0;
  static int s_Instances;

  [[nodiscard]] int Count() const { return count_; }
  void SetCount(int count) { count_ = count; }
  void SetSecret(std::string secret) { secret_ = std::move(secret); }
  // at checks the range: a negative index becomes a huge one through the cast and throws
  // std::out_of_range like other bad ones.
  [[nodiscard]] int At(int index) const { return m_Numbers.at(static_cast<std::size_t>(index)); }

  // Not declared as fields, so the field lists leave this and secret_ out; they are reached
  // through the properties Count and Secret.
  int count_ = 7;
  std::string secret_;
};
int Sample::s_Instances = 2;

class TypeMembersTest : public ::testing::Test {
 protected:
  TypeMembersTest() {
    TypeRegistry::ResetForTests();
    // Names may carry a prefix with a dot or with colons; ShortName drops it, so Game.Mood is Mood
    // and vemlo::Sample is Sample.
    TypeRegistry::RegisterEnum<Mood>("Game.Mood", {{0, "Calm"}, {5, "Loud"}});
    TypeRegistry::Register<Contract>("Contract", TypeDeclaration<Contract>().AsInterface().Property("Size", &Contract::Size));
    TypeRegistry::Register<Point>("Point", TypeDeclaration<Point>().AsStruct().Field("x", &Point::x).Field("y", &Point::y));
    // A mark such as NonPublic belongs to the member declared just before it, here m_BaseCount and
    // not Title.
    TypeRegistry::Register<Base>("Base", TypeDeclaration<Base>()
                                             .Field("m_BaseCount", &Base::m_BaseCount).NonPublic()
                                             .Property("Title", &Base::Title));
    TypeRegistry::Register<Extra>("Extra", TypeDeclaration<Extra>().Field("m_Extra", &Extra::m_Extra));
    // The order of the bases is the order of their members in the lists: Base before Extra.
    // OpaqueField gives m_Key a type and marks but no C++ member, so it is listed and cannot be
    // read. Items is declared as the untyped SequenceBase, while its getter boxes a vector of int.
    TypeRegistry::Register<Sample, Base, Extra>(
        "vemlo::Sample", TypeDeclaration<Sample>()
                             .Field("m_Flag", &Sample::m_Flag).With(Label("flag"))
                             .Field("m_Small", &Sample::m_Small)
                             .Field("m_Big", &Sample::m_Big)
                             .Field("m_Ratio", &Sample::m_Ratio).NonPublic().With(Label("ratio")).With(WideRange())
                             .Field("m_Name", &Sample::m_Name)
                             .Field("m_Mood", &Sample::m_Mood)
                             .Field("m_Numbers", &Sample::m_Numbers)
                             .Field("m_Next", &Sample::m_Next)
                             .Field("m_Where", &Sample::m_Where)
                             .Field("m_Contract", &Sample::m_Contract)
                             .Field("m_Log", &Sample::m_Log)
                             .Field("m_Old", &Sample::m_Old).Obsolete()
                             .OpaqueField<std::string>("m_Key").NonPublic().Secret()
                             .StaticField("s_Instances", &Sample::s_Instances)
                             .Property("Count", &Sample::Count, &Sample::SetCount)
                             .WriteOnlyProperty<std::string>("Secret", &Sample::SetSecret)
                             .IndexedProperty<int, int>("Item", &Sample::At)
                             .BoxedProperty<SequenceBase>("Items", [](const Sample& s) { return BoxTraits<std::vector<int>>::Box(s.m_Numbers); }));
  }
  ~TypeMembersTest() override { TypeRegistry::ResetForTests(); }

  static std::vector<std::string> Names(const auto& members) {
    std::vector<std::string> names;
    for (const auto& member : members) names.push_back(member->Name());
    return names;
  }
};

TEST_F(TypeMembersTest, FieldsAndPropertiesListTheClassesOwnFirstThenEachBasesInOrder) {
  const auto sample = Type::Of<Sample>();
  // s_Instances is absent because it is static; m_Key is present although it is secret and cannot
  // be read, as neither mark hides a field from the list.
  EXPECT_EQ(Names(sample.Fields(kInstanceMembers)),
            (std::vector<std::string>{"m_Flag", "m_Small", "m_Big", "m_Ratio", "m_Name", "m_Mood", "m_Numbers", "m_Next",
                                      "m_Where", "m_Contract", "m_Log", "m_Old", "m_Key", "m_BaseCount", "m_Extra"}));
  EXPECT_EQ(Names(sample.Properties(kInstanceMembers)),
            (std::vector<std::string>{"Count", "Secret", "Item", "Items", "Title"}));

  // The filter needs a matching kind and a matching access.
  EXPECT_EQ(Names(sample.Fields(MemberFilter::Static | MemberFilter::Public)), (std::vector<std::string>{"s_Instances"}));
  EXPECT_EQ(Names(sample.Fields(MemberFilter::Instance | MemberFilter::NonPublic)),
            (std::vector<std::string>{"m_Ratio", "m_Key", "m_BaseCount"}));
  EXPECT_TRUE(sample.Fields(MemberFilter::Public).empty()) << "no kind selected";
  EXPECT_TRUE(Type::Of<int>().Fields(kInstanceMembers).empty());
  EXPECT_TRUE(Type().Properties(kInstanceMembers).empty());

  // The result is an optional around a handle. The arrow on it reaches the handle, which knows the
  // type that was asked; the star with the arrow reaches the description, which knows the
  // declaring class. So Owner is Sample while DeclaredBy is Base.
  const auto base_field = sample.FindField("m_BaseCount", kInstanceMembers);
  ASSERT_TRUE(base_field);
  EXPECT_EQ((*base_field)->DeclaredBy(), Type::Of<Base>());
  EXPECT_EQ(base_field->Owner(), sample);
  EXPECT_FALSE(sample.FindField("m_BaseCount", MemberFilter::Instance | MemberFilter::Public));
}

TEST_F(TypeMembersTest, KindsAndShortNamesOfDeclaredTypes) {
  struct Case {
    const char* field;
    TypeKind kind;
    const char* short_name;
  };
  // A shared_ptr is looked through: m_Next is declared as Sample and m_Contract as Contract, with
  // the kind each was registered with. Integers are named by width, so int is int32.
  const Case cases[] = {
      {"m_Flag", TypeKind::Primitive, "bool"},       {"m_Small", TypeKind::Primitive, "int8"},
      {"m_Big", TypeKind::Primitive, "uint64"},      {"m_Ratio", TypeKind::Primitive, "float"},
      {"m_Extra", TypeKind::Primitive, "double"},    {"m_BaseCount", TypeKind::Primitive, "int32"},
      {"m_Name", TypeKind::Text, "string"},          {"m_Mood", TypeKind::Enumeration, "Mood"},
      {"m_Numbers", TypeKind::Sequence, "int32[]"},  {"m_Next", TypeKind::Class, "Sample"},
      {"m_Where", TypeKind::Struct, "Point"},        {"m_Contract", TypeKind::Interface, "Contract"},
      {"m_Log", TypeKind::TextBuilder, "TextBuilder"},
  };
  const auto sample = Type::Of<Sample>();
  for (const auto& c : cases) {
    const auto field = sample.FindField(c.field, kInstanceMembers);
    ASSERT_TRUE(field) << c.field;
    EXPECT_EQ((*field)->DeclaredType().Kind(), c.kind) << c.field;
    EXPECT_EQ((*field)->DeclaredType().ShortName(), c.short_name) << c.field;
  }
  EXPECT_EQ(Type::Of<Sample>().Name(), "vemlo::Sample");
  EXPECT_EQ(Type::Of<std::vector<int>>().ItemType(), Type::Of<int>());
  EXPECT_EQ(Type::Of<SequenceBase>().Kind(), TypeKind::UntypedSequence);
  EXPECT_EQ(Type::Of<SequenceBase>().ShortName(), "Sequence");
  EXPECT_EQ(Type::Of<long long>().ShortName(), "int64");
  EXPECT_EQ(Type::Of<std::uint16_t>().ShortName(), "uint16");
  // Without a registration the kind falls back to Class and the short name comes from the C++
  // type.
  struct Unregistered {};
  EXPECT_EQ(Type::Of<Unregistered>().Kind(), TypeKind::Class);
  EXPECT_EQ(Type::Of<Unregistered>().ShortName(), "Unregistered");
}

TEST_F(TypeMembersTest, AttributesAreFoundByTypeAndMarksAreKept) {
  const auto sample = Type::Of<Sample>();
  const auto ratio = sample.FindField("m_Ratio", kInstanceMembers);
  ASSERT_TRUE(ratio);
  ASSERT_NE((*ratio)->FindAttribute<Label>(), nullptr);
  EXPECT_EQ((*ratio)->FindAttribute<Label>()->text, "ratio");
  ASSERT_NE((*ratio)->FindAttribute<Range>(), nullptr) << "a derived attribute is found by its base";
  EXPECT_EQ((*ratio)->FindAttribute<Range>()->low, -100.0f);
  EXPECT_EQ((*ratio)->FindAttributes<FieldAttribute>().size(), 2u);
  EXPECT_FALSE((*ratio)->IsPublic());
  EXPECT_FALSE((*ratio)->IsObsolete());

  const auto flag = sample.FindField("m_Flag", kInstanceMembers);
  EXPECT_EQ((*flag)->FindAttribute<Range>(), nullptr);
  EXPECT_EQ((*flag)->FindAttribute<Label>(), sample.FindField("m_Flag", kInstanceMembers)->Info().FindAttribute<Label>())
      << "every reader sees the one instance";

  EXPECT_TRUE((*sample.FindField("m_Old", kInstanceMembers))->IsObsolete());
  const auto key = sample.FindField("m_Key", kInstanceMembers);
  EXPECT_TRUE((*key)->IsSecret());
  EXPECT_FALSE((*key)->IsReadable());
  const Sample object;
  EXPECT_THROW((void)key->ReadFromObject(object), NotSupportedError);
  EXPECT_TRUE((*sample.FindField("s_Instances", MemberFilter::Static | MemberFilter::Public))->IsStatic());
}

TEST_F(TypeMembersTest, FieldsAreReadAndWrittenAsValuesOfTheirExactKind) {
  auto object = std::make_shared<Sample>();
  // Handed over as a Base pointer on purpose. The box shares the object, so later writes show up
  // in it, and the box must know the class as Sample for the fields of Extra to be reachable.
  const BoxedValue boxed = BoxedValue::OfObject(std::shared_ptr<Base>(object));
  EXPECT_EQ(boxed.ValueType(), Type::Of<Sample>()) << "a polymorphic object is boxed as its actual class";
  const auto sample = Type::Of<Sample>();
  // Takes the optional's content unchecked, so each name must be a registered instance field; a
  // misspelt one is undefined behaviour, not a failed check.
  const auto field = [&](const char* name) { return *sample.FindField(name, kInstanceMembers); };

  EXPECT_EQ(field("m_Flag").ReadFrom(boxed), BoxedValue(true));
  EXPECT_EQ(field("m_Small").ReadFrom(boxed).Kind(), ValueKind::Int8);
  EXPECT_EQ(field("m_Big").ReadFrom(boxed).ToText(), "18446744073709551615");
  EXPECT_EQ(field("m_Ratio").ReadFrom(boxed).Kind(), ValueKind::Float);
  EXPECT_EQ(field("m_Ratio").ReadFrom(boxed).ToText(), "0.1");
  EXPECT_EQ(field("m_Name").ReadFrom(boxed), BoxedValue("sample"));
  EXPECT_EQ(field("m_Mood").ReadFrom(boxed).ToText(), "Loud") << "named through the registry";
  const auto numbers = field("m_Numbers").ReadFrom(boxed);
  ASSERT_EQ(numbers.Kind(), ValueKind::Sequence);
  EXPECT_EQ(numbers.Items().element, Type::Of<int>());
  EXPECT_EQ(numbers.Items().items, (std::vector<BoxedValue>{1, 2}));
  EXPECT_TRUE(field("m_Next").ReadFrom(boxed).IsNone());
  EXPECT_TRUE(field("m_Log").ReadFrom(boxed).IsNone());
  EXPECT_EQ(field("m_Where").ReadFrom(boxed).ObjectAs<Point>()->y, 4) << "a struct is boxed as a copy";
  // Fields of both bases, the second at an offset.
  EXPECT_EQ(field("m_BaseCount").ReadFrom(boxed), BoxedValue(1));
  // The pointer has to be moved from the Sample to its Extra part first; otherwise the member
  // would be read from the wrong place in the object.
  EXPECT_EQ(field("m_Extra").ReadFrom(boxed), BoxedValue(0.25));

  // The suffix matters: 2.5f is a Float box and fits m_Ratio, while 2.5 is a Double and is refused
  // further down.
  field("m_Ratio").WriteTo(boxed, 2.5f);
  field("m_Extra").WriteTo(boxed, 1.5);
  field("m_Mood").WriteTo(boxed, BoxedValue::OfEnum(Mood::Calm));
  field("m_Numbers").WriteTo(boxed, BoxTraits<std::vector<int>>::Box({9}));
  field("m_Next").WriteTo(boxed, boxed);
  field("m_Log").WriteTo(boxed, BoxedValue::OfBuilder(std::make_shared<TextBuilder>("line")));
  EXPECT_EQ(object->m_Ratio, 2.5f);
  EXPECT_EQ(object->m_Extra, 1.5);
  EXPECT_EQ(object->m_Mood, Mood::Calm);
  EXPECT_EQ(object->m_Numbers, std::vector<int>{9});
  EXPECT_EQ(object->m_Next, object);
  EXPECT_EQ(object->m_Log->Text(), "line");
  object->m_Next = nullptr;  // no cycle at teardown

  // The exact kind decides: a double is not a float, an int32 not an int64, a text not a number.
  EXPECT_THROW(field("m_Ratio").WriteTo(boxed, 2.5), InvalidCastError);
  EXPECT_THROW(field("m_Big").WriteTo(boxed, 1), InvalidCastError);
  EXPECT_THROW(field("m_Flag").WriteTo(boxed, "true"), InvalidCastError);
  EXPECT_THROW(field("m_Next").WriteTo(boxed, BoxedValue::OfObject(std::make_shared<Point>())), InvalidCastError);
  EXPECT_EQ(object->m_Ratio, 2.5f);

  // An object of another class, or none, is refused before anything is read.
  EXPECT_THROW((void)field("m_Flag").ReadFrom(BoxedValue::OfObject(std::make_shared<Point>())), ArgumentError);
  EXPECT_THROW((void)field("m_Flag").ReadFrom(BoxedValue()), ArgumentError);
  EXPECT_THROW((void)field("m_Flag").ReadFromObject(Point{}), ArgumentError);
  EXPECT_EQ(field("m_Flag").ReadFromObject(*object), BoxedValue(true));

  const auto instances = *Type::Of<Sample>().FindField("s_Instances", MemberFilter::Static | MemberFilter::Public);
  // A static field belongs to no object, so null is accepted here where m_Flag refuses an empty
  // box.
  EXPECT_EQ(instances.ReadFrom(nullptr), BoxedValue(2));
}

TEST_F(TypeMembersTest, PropertiesMayBeUnreadableIndexedOrWritable) {
  auto object = std::make_shared<Sample>();
  const BoxedValue boxed = BoxedValue::OfObject(object);
  const auto sample = Type::Of<Sample>();
  const auto property = [&](const char* name) { return *sample.FindProperty(name, kInstanceMembers); };

  const auto count = property("Count");
  EXPECT_TRUE(count->IsReadable());
  EXPECT_TRUE(count->IsWritable());
  EXPECT_FALSE(count->IsIndexed());
  EXPECT_EQ(count.ReadFrom(boxed), BoxedValue(7));
  count.WriteTo(boxed, 11);
  EXPECT_EQ(object->Count(), 11);

  const auto secret = property("Secret");
  // Declared with a setter alone, so writing works and reading throws; the written text is checked
  // in secret_ directly.
  EXPECT_FALSE(secret->IsReadable());
  EXPECT_THROW((void)secret.ReadFrom(boxed), NotSupportedError);
  secret.WriteTo(boxed, "pass");
  EXPECT_EQ(object->secret_, "pass");

  const auto item = property("Item");
  EXPECT_TRUE(item->IsIndexed());
  EXPECT_EQ(item->IndexTypes(), std::vector<Type>{Type::Of<int>()});
  // Indexes are passed as boxes, one per index type. Position 1 of the numbers {1, 2} gives 2.
  const BoxedValue index[] = {1};
  EXPECT_EQ(item.ReadFrom(boxed, index), BoxedValue(2));
  EXPECT_THROW((void)item.ReadFrom(boxed), ArgumentError) << "an index is needed";

  EXPECT_EQ(property("Items")->DeclaredType().Kind(), TypeKind::UntypedSequence);
  EXPECT_EQ(property("Items").ReadFrom(boxed).Items().items.size(), 2u);
  EXPECT_EQ(property("Title").ReadFrom(boxed), BoxedValue("base")) << "a base's property through the derived object";
  EXPECT_THROW(property("Title").WriteTo(boxed, "x"), NotSupportedError);
}

TEST_F(TypeMembersTest, ARepeatedRegistrationMustDeclareTheSameMembers) {
  // Repeats the fixture's declaration of Point, so the kind and the names and order of the fields
  // agree.
  const auto again = [] {
    return TypeRegistry::Register<Point>("Point", TypeDeclaration<Point>().AsStruct().Field("x", &Point::x).Field("y", &Point::y));
  };
  EXPECT_EQ(again(), Type::Of<Point>()) << "the same again is harmless";
  // One field fewer than the first time, so it throws although x itself agrees.
  EXPECT_THROW(TypeRegistry::Register<Point>("Point", TypeDeclaration<Point>().AsStruct().Field("x", &Point::x)), ArgumentError);
  // AsStruct is missing, so Point would become a Class while its fields stay the same.
  EXPECT_THROW(TypeRegistry::Register<Point>("Point", TypeDeclaration<Point>().Field("x", &Point::x).Field("y", &Point::y)),
               ArgumentError)
      << "another kind";
  EXPECT_THROW(TypeDeclaration<Point>().Obsolete(), InvalidOperationError) << "a mark needs a member before it";
  EXPECT_THROW(TypeDeclaration<Point>().Field("", &Point::x), ArgumentError);
}

TEST(BoxedValueTest, KeepsTheExactKindAndWritesItsText) {
  struct Case {
    BoxedValue value;
    ValueKind kind;
    const char* text;
  };
  // The literals choose the kinds through their C++ types. 16777217 is 2^24 + 1, which a float
  // cannot hold, so it tells a double from a float; 0.33333334 is the shortest text that reads
  // back as the same float. Small integers are written as numbers, not characters, and an enum
  // value without a name as its number.
  const Case cases[] = {
      {BoxedValue(), ValueKind::None, "null"},
      {true, ValueKind::Bool, "true"},
      {false, ValueKind::Bool, "false"},
      {std::int8_t{-8}, ValueKind::Int8, "-8"},
      {std::uint8_t{200}, ValueKind::UInt8, "200"},
      {std::int16_t{-300}, ValueKind::Int16, "-300"},
      {std::uint16_t{60000}, ValueKind::UInt16, "60000"},
      {5, ValueKind::Int32, "5"},
      {4000000000u, ValueKind::UInt32, "4000000000"},
      {-5000000000ll, ValueKind::Int64, "-5000000000"},
      {3.0f, ValueKind::Float, "3"},
      {16777217.0, ValueKind::Double, "16777217"},
      {0.1f, ValueKind::Float, "0.1"},
      {1.0f / 3.0f, ValueKind::Float, "0.33333334"},
      {0.1, ValueKind::Double, "0.1"},
      {"text", ValueKind::Text, "text"},
      {BoxedValue::OfBuilder(std::make_shared<TextBuilder>("built")), ValueKind::TextBuilder, "built"},
      {BoxedValue::OfEnum(Type::Of<Mood>(), 3), ValueKind::Enumeration, "3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.Kind(), c.kind) << c.text;
    EXPECT_EQ(c.value.ToText(), c.text);
  }
  // The kind is part of equality: 3.0 and 3.0f hold the same number and are still different
  // values.
  EXPECT_NE(BoxedValue(3.0), BoxedValue(3.0f));
  EXPECT_NE(BoxedValue(1), BoxedValue(1ll));
  EXPECT_EQ(BoxedValue(3.0).ValueType(), Type::Of<double>());
  EXPECT_THROW((void)BoxedValue(3.0).Get<float>(), InvalidCastError);
  EXPECT_EQ(BoxedValue(3.0f).Get<float>(), 3.0f);
  // A null pointer is boxed as None and not as an object of its type, so a reader can test for
  // absence with IsNone.
  EXPECT_TRUE(BoxedValue::OfBuilder(nullptr).IsNone());
  EXPECT_TRUE(BoxedValue::OfObject(std::shared_ptr<Point>()).IsNone());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Boxing a sequence declares its type; boxes made on several threads at once meet in that table.
TEST(TypeMembersThreads, SequencesBoxedOnSeveralThreadsAreNamedTheSame) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  // Sized before the threads start: each writes its own element and the vector does not move, so
  // no lock is needed.
  std::vector<std::string> names(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &names] {
      // Many rounds make it likelier that the threads meet in the table; each round overwrites the
      // names, so the last one is checked.
      for (int i = 0; i < 200; ++i) {
        const auto numbers = BoxTraits<std::vector<std::int16_t>>::Box({1, 2});
        const auto texts = BoxTraits<std::vector<std::string>>::Box({"a"});
        names[static_cast<std::size_t>(t)] = numbers.ValueType().ShortName() + " " + texts.ValueType().ShortName();
        (void)BoxTraits<std::vector<float>>::DeclaredType().ShortName();
      }
    });
  // A std::thread must be joined before its destructor runs, and the names are complete only after
  // that.
  for (auto& thread : threads) thread.join();
  for (const auto& name : names) EXPECT_EQ(name, "int16[] string[]");
  EXPECT_EQ(Type::Of<std::vector<std::int16_t>>().ShortName(), "int16[]");
  EXPECT_EQ(Type::Of<std::vector<std::string>>().ShortName(), "string[]");
  // Vectors of float were not boxed, their type was merely declared; the item type is known all
  // the same.
  EXPECT_EQ(Type::Of<std::vector<float>>().ItemType(), Type::Of<float>());
}

}  // namespace
}  // namespace engine
