// The on-demand build-target tables, read from asset files as the build tooling reads them.

#include "content/buildinfo/OnDemandResourceBuildTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/ByteTestSupport.h"
#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"

namespace vemlo {
namespace {

using ::testing::HasSubstr;

// Gives each test a content folder with two small assets, one of them in a subfolder, for the rows
// of a table to name.
class BuildTargetTest : public ::testing::Test {
 protected:
  BuildTargetTest() {
    std::filesystem::create_directories(folder.Path() / "models");
    // An empty object is enough, since the tests use only the names of these assets.
    Write("models/a.json", "{}");
    Write("b.json", "{}");
    assets.SetContentRoot(folder.Path());
  }
  // The temporary stream closes at the end of the statement, so the file is complete when a test
  // loads it.
  void Write(const std::string& name, std::string_view text) { std::ofstream(folder.File(name)) << text; }

  engine::testing::TemporaryFolder folder;
  engine::World world;
  // Refers to a service that the world owns, so the world must be declared before it.
  engine::DataAssets& assets = world.Service<engine::DataAssets>();
};

TEST_F(BuildTargetTest, RowsNameTheirAssetsAndTheKindSaysWhetherTheyAreBundles) {
  const struct {
    const char* json;
    bool bundle;
    // Each asset's own name followed by a semicolon: the row "models/a" gives "a;", without its
    // folder.
    const char* dump;
  } cases[] = {
      {R"({"m_Type": 0, "m_List": [{"m_Asset": "models/a"}, {"m_Asset": "b"}]})", true, "a;b;"},
      {R"({"m_Type": 1, "m_List": [{"m_Asset": "b"}]})", false, "b;"},
      {R"({"m_Type": 2, "m_List": []})", false, ""},
      {R"({})", true, ""},  // a new table: no rows, asset bundles
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string name = "target" + std::to_string(index++);
    Write(name + ".json", c.json);
    const auto target = assets.Load<OnDemandResourceBuildTarget>(name);
    // Only type 0 counts as a bundle, and it is also what a table without m_Type gets.
    EXPECT_EQ(target->IsAssetBundle(), c.bundle);
    EXPECT_EQ(target->DumpAssignedAsset(), c.dump);
  }
}

TEST_F(BuildTargetTest, ARowWithoutAnAssetIsNamedInTheError) {
  // Rows are counted from zero, so the null in the second row is reported as "Row 1". Loading such
  // a table succeeds; the error comes only when the names are dumped.
  Write("holes.json", R"({"m_List": [{"m_Asset": "b"}, {"m_Asset": null}]})");
  const auto target = assets.Load<OnDemandResourceBuildTarget>("holes");
  EXPECT_THAT([&] { (void)target->DumpAssignedAsset(); }, ::testing::ThrowsMessage<engine::NullReferenceError>(HasSubstr("Row 1")));
}

TEST(BuildTargetConstants, TheEditorSettings) {
  EXPECT_EQ(std::string_view(OnDemandResourceBuildTarget::EXT), ".ondemand_target");
  EXPECT_EQ(std::string_view(OnDemandResourceBuildTarget::EXT_FULL), ".ondemand_target.asset");
  EXPECT_TRUE(OnDemandResourceBuildTarget::CREATE_HEADER_WINDOW);
  EXPECT_FALSE(OnDemandResourceBuildTarget::CREATE_PROPARTY_WINDOW);
}

}  // namespace
}  // namespace vemlo
