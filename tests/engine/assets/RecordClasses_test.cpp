// A record keeps its class through saving, loading and cloning: a derived record held where its
// base is declared is written with the "$type" of its class and made as that class again, nested
// records and list items included; a "$type" that names no registered class, or one that is not the
// declared class or derived from it, is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/assets/RecordHooks.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace engine {
namespace {

using ::testing::HasSubstr;

// The virtual destructor makes the class polymorphic, which the typeid and dynamic_pointer_cast
// checks below rely on to see the real class of a record.
struct Shape {
  virtual ~Shape() = default;
  int m_Sides = 0;
};
// Derived, with fields and a hook of its own: a clone that lost its class would lose both.
struct Circle : Shape, RecordHooks {
  float m_Radius = 0;
  std::shared_ptr<Shape> m_Inner;
  // Not declared to the type registry, so it does not travel through JSON: a true value means that
  // AfterLoad ran on this very object.
  bool loaded = false;
  void AfterLoad() override { loaded = true; }
};
struct Square : Shape {
  int m_Edge = 0;
};
// Registered like the others but not derived from Shape, so naming it where a Shape is declared
// must fail.
struct Unrelated {
  int m_Value = 0;
};
// Drawing holds this by value, so its class is fixed and it is saved without a "$type". The
// pointer inside it can still hold a derived record.
struct Frame {
  std::shared_ptr<Shape> m_Shape;
};

class Drawing : public DataAsset {
 public:
  // Leaves the reading to the field list declared in TypeRegistry, so Drawing must be registered
  // there before the first load; a field missing from that list would not be read.
  void ReadFields(const AssetReader& reader) override { ReadRegisteredFields(reader); }
  std::shared_ptr<Shape> m_Main;
  std::vector<std::shared_ptr<Shape>> m_All;
  Frame m_Frame;
};

class RecordClassesTest : public ::testing::Test {
 protected:
  // Starts from an empty registry, since it is shared by the whole process. The template arguments
  // after the first name the bases, which is what lets a Circle or Square stand where a Shape is
  // declared. Drawing is registered twice on purpose: with its fields in the type registry, and as
  // a loadable asset class with the service.
  RecordClassesTest() {
    TypeRegistry::ResetForTests();
    TypeRegistry::Register<Shape>("Shape", TypeDeclaration<Shape>().Field("m_Sides", &Shape::m_Sides));
    TypeRegistry::Register<Circle, Shape, RecordHooks>(
        "Circle", TypeDeclaration<Circle>().Field("m_Radius", &Circle::m_Radius).Field("m_Inner", &Circle::m_Inner));
    TypeRegistry::Register<Square, Shape>("Square", TypeDeclaration<Square>().Field("m_Edge", &Square::m_Edge));
    TypeRegistry::Register<Unrelated>("Unrelated", TypeDeclaration<Unrelated>().Field("m_Value", &Unrelated::m_Value));
    TypeRegistry::Register<Frame>("Frame", TypeDeclaration<Frame>().AsStruct().Field("m_Shape", &Frame::m_Shape));
    TypeRegistry::Register<Drawing, DataAsset>("Drawing", TypeDeclaration<Drawing>()
                                                              .Field("m_Main", &Drawing::m_Main)
                                                              .Field("m_All", &Drawing::m_All)
                                                              .Field("m_Frame", &Drawing::m_Frame));
    assets.SetContentRoot(folder.Path());
    assets.RegisterType<Drawing>("Drawing");
  }
  // Leaves no classes behind for whichever test runs next.
  ~RecordClassesTest() override { TypeRegistry::ResetForTests(); }

  void Write(const std::string& name, const std::string& text) { std::ofstream(folder.Path() / (name + ".json"), std::ios::binary) << text; }
  // Returns the error text of a failed load, or an empty string when the load succeeds, so that
  // the caller's substring check then fails. Exceptions other than FormatError pass through to the
  // test.
  std::string LoadError(const std::string& name, const std::string& text) {
    Write(name, text);
    try {
      (void)assets.Load<Drawing>(name);
    } catch (const FormatError& e) {
      return e.what();
    }
    return {};
  }

  // Circles made here have loaded at false, because constructing a record runs no hook.
  static std::shared_ptr<Circle> MakeCircle(float radius, std::shared_ptr<Shape> inner = nullptr) {
    auto circle = std::make_shared<Circle>();
    circle->m_Sides = 1;
    circle->m_Radius = radius;
    circle->m_Inner = std::move(inner);
    return circle;
  }

  testing::TemporaryFolder folder;
  World world;
  DataAssets assets{world};
};

TEST_F(RecordClassesTest, ADerivedRecordInABaseFieldKeepsItsClassThroughSaveAndClone) {
  auto square = std::make_shared<Square>();
  square->m_Sides = 4;
  square->m_Edge = 3;
  auto plain = std::make_shared<Shape>();
  plain->m_Sides = 7;
  auto drawing = std::make_shared<Drawing>();
  drawing->m_Main = MakeCircle(2.5f, square);  // a derived record holding another
  // The square sits both here and inside m_Main. Holding one record in two places is not a loop,
  // and the save writes it out in each.
  drawing->m_All = {plain, square, MakeCircle(1.0f)};
  drawing->m_Frame.m_Shape = MakeCircle(4.0f);

  const auto saved = assets.Save(drawing);
  // Returns an empty string when the record has no "$type", so comparing with "" checks that the
  // name was left out.
  const auto type_of = [](const AssetJson& record) { return record.value("$type", std::string()); };
  EXPECT_EQ(type_of(saved.at("m_Main")), "Circle");
  EXPECT_EQ(type_of(saved.at("m_Main").at("m_Inner")), "Square");
  EXPECT_EQ(type_of(saved.at("m_All").at(0)), "") << "a record of its declared class needs no name";
  EXPECT_EQ(type_of(saved.at("m_All").at(1)), "Square");
  EXPECT_EQ(type_of(saved.at("m_Frame")), "") << "a value record is always of its declared class";
  EXPECT_EQ(type_of(saved.at("m_Frame").at("m_Shape")), "Circle");

  const auto copy = assets.Clone(drawing);
  const auto main = std::dynamic_pointer_cast<Circle>(copy->m_Main);
  ASSERT_TRUE(main) << "made as its own class, not as the declared one";
  EXPECT_EQ(main->m_Radius, 2.5f);
  // The source circle was made in code and never had the hook run, so the flag can only come from
  // loading the copy.
  EXPECT_TRUE(main->loaded) << "and its own after-load hook ran";
  const auto inner = std::dynamic_pointer_cast<Square>(main->m_Inner);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->m_Edge, 3);
  ASSERT_EQ(copy->m_All.size(), 3u);
  // typeid compares the exact class; a cast to Shape would succeed for a Circle or Square as well.
  EXPECT_EQ(typeid(*copy->m_All[0]), typeid(Shape));
  EXPECT_EQ(copy->m_All[0]->m_Sides, 7);
  EXPECT_EQ(typeid(*copy->m_All[1]), typeid(Square));
  EXPECT_EQ(typeid(*copy->m_All[2]), typeid(Circle));
  const auto framed = std::dynamic_pointer_cast<Circle>(copy->m_Frame.m_Shape);
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->m_Radius, 4.0f);
  EXPECT_TRUE(framed->loaded);

  // Saved to a file and loaded by a fresh service: the same classes.
  assets.SaveToFile("saved", drawing);
  // A second service starts with an empty cache, so the classes must come from the file itself. It
  // needs its own root and asset registration, while the type registry is shared with the first.
  DataAssets fresh(world);
  fresh.SetContentRoot(folder.Path());
  fresh.RegisterType<Drawing>("Drawing");
  const auto loaded = fresh.Load<Drawing>("saved");
  EXPECT_TRUE(std::dynamic_pointer_cast<Circle>(loaded->m_Main));
  EXPECT_TRUE(std::dynamic_pointer_cast<Square>(loaded->m_All[1]));
}

TEST_F(RecordClassesTest, ATypeInAFileMakesItsClassAtEveryLevel) {
  Write("file", R"({"m_Main": {"$type": "Shape", "m_Sides": 2},
                    "m_All": [{"$type": "Circle", "m_Radius": 9, "m_Inner": {"$type": "Square", "m_Edge": 5}}],
                    "m_Frame": {"m_Shape": {"$type": "Square", "m_Edge": 6}}})");
  const auto drawing = assets.Load<Drawing>("file");
  // Naming the declared class itself is allowed, although a save would leave that name out.
  EXPECT_EQ(typeid(*drawing->m_Main), typeid(Shape));
  const auto circle = std::dynamic_pointer_cast<Circle>(drawing->m_All.at(0));
  ASSERT_TRUE(circle);
  EXPECT_EQ(circle->m_Radius, 9.0f);
  EXPECT_TRUE(circle->loaded);
  ASSERT_TRUE(std::dynamic_pointer_cast<Square>(circle->m_Inner));
  EXPECT_EQ(std::dynamic_pointer_cast<Square>(circle->m_Inner)->m_Edge, 5);
  ASSERT_TRUE(std::dynamic_pointer_cast<Square>(drawing->m_Frame.m_Shape));
}

TEST_F(RecordClassesTest, ATypeThatIsNotRegisteredOrDoesNotFitIsRefused) {
  // The name only labels the trace; the file is named by its position, such as case0, so spaces
  // and commas stay out of the path.
  struct Case {
    const char* name;
    std::string json;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown", R"({"m_Main": {"$type": "Hexagon"}})", "at m_Main.$type: names the class 'Hexagon', which is not registered"},
      {"unrelated", R"({"m_All": [{"$type": "Unrelated", "m_Value": 1}]})",
       "at m_All[0].$type: names the class 'Unrelated', which is not a Shape"},
      {"another registered class, nested", R"({"m_Main": {"$type": "Circle", "m_Inner": {"$type": "Drawing"}}})",
       "at m_Main.m_Inner.$type: names the class 'Drawing', which is not a Shape"},
      {"a derived class for a value record", R"({"m_Frame": {"$type": "Unrelated"}})",
       "at m_Frame.$type: names the class 'Unrelated', which is not a Frame"},
      {"not a name", R"({"m_Main": {"$type": 3}})", "at m_Main.$type: expected a string"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The expected text carries the full member path, so a fault two records down reads as
    // m_Main.m_Inner and not just as m_Inner.
    EXPECT_THAT(LoadError("case" + std::to_string(i), cases[i].json), HasSubstr(cases[i].error));
  }
}

}  // namespace
}  // namespace engine
