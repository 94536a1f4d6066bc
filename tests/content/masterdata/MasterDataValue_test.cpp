// Row values read as JSON are held to the content limits: a value nested to the bound is read
// whole, one level more is a FormatError that names the bound and never the row's text.

#include "content/masterdata/MasterDataValue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/ContentLimits.h"
#include "engine/Errors.h"
#include "engine/NestedJson.h"

namespace vemlo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kDepth = engine::ContentLimits::kMaxNestingDepth;

TEST(MasterDataValue, AJsonRowAtTheNestingBoundIsReadWholeAndOneLevelMoreIsRefused) {
  const std::string head = "[\"secret-row\",";
  const std::string at_bound = head + engine::testing::NestedArrays(kDepth - 1) + "]";
  const auto row = MasterDataValue::Parse<nlohmann::json>(at_bound);
  EXPECT_EQ(row.dump(), at_bound) << "every level is kept";

  const std::string past_bound = head + engine::testing::NestedArrays(kDepth) + "]";
  try {
    (void)MasterDataValue::Parse<nlohmann::json>(past_bound);
    FAIL() << "a row past the bound was read";
  } catch (const engine::FormatError& e) {
    EXPECT_EQ(std::string(e.what()), "a stored master-data text nests deeper than 256 levels (at byte " + std::to_string(head.size() + kDepth - 1) + ").");
  }
}

TEST(MasterDataValue, JsonThatIsNotOfTheTypeNamesTheTypeButNotTheText) {
  EXPECT_EQ((MasterDataValue::Parse<std::map<std::string, int>>(R"({"a": 1, "b": 2})")), (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
  for (const char* bad : {"secret-row", R"(["secret-row"])", "[1e999]", R"({"a": 1)"}) {
    SCOPED_TRACE(bad);
    try {
      (void)MasterDataValue::Parse<std::vector<int>>(bad);
      ADD_FAILURE() << "read";
    } catch (const engine::FormatError& e) {
      EXPECT_THAT(e.what(), HasSubstr("a stored master-data text is not a "));
      EXPECT_THAT(e.what(), Not(HasSubstr("secret")));
    }
  }
}

}  // namespace
}  // namespace vemlo
