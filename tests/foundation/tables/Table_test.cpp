/*
 * Checks the foundation table types against the engine's asset loading: a table hands out its own
 * row list and rejects indexes outside it, rows and fields come out of JSON files, and the small
 * toggle and attribute types keep what they are given. The plain tests build objects in memory.
 * The fixture tests write a JSON file below a temporary content root and then load it by name
 * through the world's asset service, so the root must be set before the first load.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "foundation/tables/FieldAttributes.h"
#include "foundation/tables/TableSample.h"
#include "foundation/tables/ToggleValues.h"

namespace vemlo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Opens the row lookup that deriving tables use.
class OpenTable : public TableSample {
 public:
  using TableSample::GetData;
};

// Builds a row with just the two fields these tests compare; whatever else a row holds keeps its
// default.
TableSampleData Row(std::string comment, int parameter) {
  TableSampleData row;
  row.m_Comment = std::move(comment);
  row.m_Parameter0 = parameter;
  return row;
}

// GetList must return a reference: the row pushed through it is then found by GetData at index 2,
// behind the two rows that SetList put in.
TEST(Table, GetListIsTheListItselfAndSetListReplacesIt) {
  OpenTable table;
  EXPECT_TRUE(table.GetList().empty());
  table.SetList({Row("a", 1), Row("b", 2)});
  ASSERT_EQ(table.GetList().size(), 2u);
  EXPECT_EQ(table.GetList()[1].m_Comment, "b");
  table.GetList().push_back(Row("c", 3));  // not a copy: the change is the table's
  EXPECT_EQ(table.GetData(2).m_Parameter0, 3);
  EXPECT_EQ(table.GetData(0).m_Comment, "a");
}

TEST(Table, GetDataOutsideTheListIsAnIndexError) {
  OpenTable table;
  EXPECT_THROW((void)table.GetData(0), engine::ArgumentOutOfRangeError);
  table.SetList({Row("a", 1), Row("b", 2)});
  // With two rows the valid indexes are 0 and 1, so 2 is the first one past the end and -1 checks
  // that a negative index is not wrapped round.
  for (const int index : {-1, 2, 100}) {
    SCOPED_TRACE(index);
    EXPECT_THROW((void)table.GetData(index), engine::ArgumentOutOfRangeError);
  }
}

TEST(Table, TheSampleKeepsTheEditorSettings) {
  EXPECT_EQ(std::string_view(TableSample::EXT), ".tbl2");
  EXPECT_TRUE(TableSample::CREATE_HEADER_WINDOW);
  EXPECT_TRUE(TableSample::CREATE_PROPARTY_WINDOW);
}

// Gives each test its own content root with a random number in its name, so that runs side by side
// do not share files.
class TableAssetTest : public ::testing::Test {
 protected:
  TableAssetTest() {
    root = fs::temp_directory_path() / ("tables_" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    assets.SetContentRoot(root);
  }
  ~TableAssetTest() override {
    // The overload taking an error code is used because a throw from a destructor would end the
    // test program.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // following Load reads it.
  void Write(const std::string& name, const std::string& text) { std::ofstream(root / name) << text; }

  fs::path root;
  engine::World world;
  // Bound from world, which must therefore stay declared above it: members are initialised in
  // declaration order.
  engine::DataAssets& assets = world.Service<engine::DataAssets>();
};

TEST_F(TableAssetTest, ATableLoadsItsRowsAndFields) {
  Write("sample.json", R"({"m_Value0": 7, "m_List": [
    {"m_Comment": "first", "m_Parameter0": 10},
    {"m_Comment": "second"}
  ]})");
  const auto table = assets.Load<TableSample>("sample");
  EXPECT_EQ(table->m_Value0, 7);
  ASSERT_EQ(table->GetList().size(), 2u);
  EXPECT_EQ(table->GetList()[0].m_Comment, "first");
  EXPECT_EQ(table->GetList()[0].m_Parameter0, 10);
  // The second row leaves this field out in the file, so it keeps the default of 0.
  EXPECT_EQ(table->GetList()[1].m_Parameter0, 0);

  Write("empty.json", "{}");
  EXPECT_TRUE(assets.Load<TableSample>("empty")->GetList().empty());
}

TEST_F(TableAssetTest, ADamagedRowNamesItsPlace) {
  // The second row holds a boolean where a number belongs. Rows count from 0, so the message must
  // point at m_List[1], after the asset's name.
  Write("bad.json", R"({"m_List": [{"m_Parameter0": 1}, {"m_Parameter0": true}]})");
  EXPECT_THAT([&] { (void)assets.Load<TableSample>("bad"); },
              ::testing::ThrowsMessage<engine::FormatError>(HasSubstr("'bad' at m_List[1].m_Parameter0")));
}

TEST(ToggleValues, ConstructorsStoreTheValueWithTheToggleOffUnlessGiven) {
  const ToggleFloat f(2.5f);
  EXPECT_FALSE(f.m_Toggle);
  EXPECT_EQ(f.m_Value, 2.5f);
  const ToggleInt i(true, -4);
  EXPECT_TRUE(i.m_Toggle);
  EXPECT_EQ(i.m_Value, -4);

  const ToggleVector2 v2(engine::Vector2{1.0f, 2.0f});
  EXPECT_FALSE(v2.m_Toggle);
  EXPECT_EQ(v2.m_Value.x, 1.0f);
  EXPECT_EQ(v2.m_Value.y, 2.0f);
  // The stored value has three components even for the two-component toggle; the one not given
  // becomes 0.
  EXPECT_EQ(v2.m_Value.z, 0.0f);
  const ToggleVector2 on(true, engine::Vector2{3.0f, 4.0f});
  EXPECT_TRUE(on.m_Toggle);
  EXPECT_EQ(on.m_Value.z, 0.0f);

  const ToggleVector3 v3(true, engine::Vector3{1.0f, 2.0f, 3.0f});
  EXPECT_TRUE(v3.m_Toggle);
  EXPECT_EQ(v3.m_Value.z, 3.0f);
}

TEST(ToggleValues, ReadFromAssetFiles) {
  // The "i" entry has no m_Toggle, so that flag must stay off while the value is still read. The
  // "v" entry gives a z, which the two-component toggle keeps.
  const auto json = engine::AssetJson::parse(R"({
    "f": {"m_Toggle": true, "m_Value": 0.25},
    "i": {"m_Value": 9},
    "v": {"m_Toggle": true, "m_Value": {"x": 1, "y": 2, "z": 3}}
  })");
  const engine::AssetReader reader(json, "inline");
  ToggleFloat f;
  ToggleInt i;
  ToggleVector2 v;
  reader.Read("f", f);
  reader.Read("i", i);
  reader.Read("v", v);
  EXPECT_TRUE(f.m_Toggle);
  EXPECT_EQ(f.m_Value, 0.25f);
  EXPECT_FALSE(i.m_Toggle);
  EXPECT_EQ(i.m_Value, 9);
  EXPECT_TRUE(v.m_Toggle);
  EXPECT_EQ(v.m_Value.z, 3.0f);
}

TEST(FieldAttributes, HoldWhatTheyWereMadeWith) {
  EXPECT_FALSE(NotNoneAttribute().IsIgnoreTemplate());
  EXPECT_TRUE(NotNoneAttribute(true).IsIgnoreTemplate());
  EXPECT_EQ(TableLabelWidthAttribute(120).GetWidth(), 120);
  // These three only have to be constructible; nothing is read from them.
  [[maybe_unused]] const ToggleValueAttribute toggle;
  [[maybe_unused]] const ShowOnlyAttribute show_only;
  [[maybe_unused]] const ActionStringValueAttribute action;
}

}  // namespace
}  // namespace vemlo
