/*
 * Checks that an asset described only by its type registration can be read from JSON, cloned,
 * saved and read back, and that bad or oversized input is refused with the place named. The
 * fixture fills the static type registry and points an asset store at a temporary folder; tests
 * write JSON there and load it by name without the extension. Two tests instead hand a document
 * built in memory straight to the reader, to reach limits a file load would meet earlier, in the
 * parse. Each test starts from a reset registry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/AllocationWatch.h"
#include "engine/ByteTestSupport.h"
#include "engine/ContentJson.h"
#include "engine/ContentLimits.h"
#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using testing::AllocationWatch;

// The JSON holds the number, not the name: 7 loads as High. The negative value makes the signed
// underlying type matter.
enum class Tone : std::int16_t { Low = -1, High = 7 };

// Held by Score in three ways: by value, through a pointer and in a list.
struct Note {
  std::string m_Text;
  std::uint8_t m_Level = 0;
};

// A data asset whose saved form is its registration: every kind the writer writes.
class Score : public DataAsset {
 public:
  // Registration decides everything that is read. A key left out of the JSON is no error: the
  // test's shared.json gives only a title.
  void ReadFields(const AssetReader& reader) override { ReadRegisteredFields(reader); }

  bool m_Flag = false;
  std::int8_t m_Small = 0;
  // Tested with 18446744073709551615, the largest value the type holds; it fits neither a signed
  // 64-bit integer nor, exactly, a double.
  std::uint64_t m_Big = 0;
  float m_Ratio = 0.0f;
  double m_Wide = 0.0;
  Tone m_Tone = Tone::Low;
  std::string m_Title;
  std::vector<int> m_Numbers;
  std::array<float, 2> m_Pair{};
  Note m_Note;
  std::shared_ptr<Note> m_Extra;
  std::vector<Note> m_Notes;
  // The same type in two saved forms: m_Shared is a string naming another asset, which every
  // holder then shares, while m_Inline is an object with its own "$type" that belongs to this
  // asset.
  std::shared_ptr<Score> m_Shared;
  std::shared_ptr<Score> m_Inline;
  int m_Runtime = 5;  // transient
};

class RegisteredFieldsTest : public ::testing::Test {
 protected:
  // The registry is static and outlives a fixture, so it is emptied before the types go in;
  // otherwise entries from an earlier test could still be there.
  RegisteredFieldsTest() {
    TypeRegistry::ResetForTests();
    TypeRegistry::RegisterEnum<Tone>("Tone", {{-1, "Low"}, {7, "High"}});
    TypeRegistry::Register<Note>("Note", TypeDeclaration<Note>()
                                             .AsStruct()
                                             .Field("m_Text", &Note::m_Text)
                                             .Field("m_Level", &Note::m_Level));
    TypeRegistry::Register<Score, DataAsset>("Score", TypeDeclaration<Score>()
                                                          .Field("m_Flag", &Score::m_Flag)
                                                          .Field("m_Small", &Score::m_Small)
                                                          .Field("m_Big", &Score::m_Big)
                                                          .Field("m_Ratio", &Score::m_Ratio)
                                                          .Field("m_Wide", &Score::m_Wide)
                                                          .Field("m_Tone", &Score::m_Tone)
                                                          .Field("m_Title", &Score::m_Title)
                                                          .Field("m_Numbers", &Score::m_Numbers)
                                                          .Field("m_Pair", &Score::m_Pair)
                                                          .Field("m_Note", &Score::m_Note)
                                                          .Field("m_Extra", &Score::m_Extra)
                                                          .Field("m_Notes", &Score::m_Notes)
                                                          .Field("m_Shared", &Score::m_Shared)
                                                          .Field("m_Inline", &Score::m_Inline)
                                                          .Field("m_Runtime", &Score::m_Runtime).Transient());
    assets.SetContentRoot(folder.Path());
    assets.RegisterType<Score>("Score");
  }
  // This body runs before the members are destroyed, so the registry is already empty when the
  // asset store and the world go.
  ~RegisteredFieldsTest() override { TypeRegistry::ResetForTests(); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // following Load opens it.
  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(folder.Path() / relative, std::ios::binary) << text;
  }

  // Order matters: the asset store is built on the world, so the world comes first and is
  // destroyed after it, and the folder outlasts both.
  testing::TemporaryFolder folder;
  World world;
  DataAssets assets{world};
};

TEST_F(RegisteredFieldsTest, EveryKindLoadsAndSurvivesASaveAndAClone) {
  Write("shared.json", R"({"$type": "Score", "m_Title": "shared"})");
  Write("score.json", R"({
    "m_Flag": true, "m_Small": -8, "m_Big": 18446744073709551615, "m_Ratio": 0.1, "m_Wide": 2.5,
    "m_Tone": 7, "m_Title": "main", "m_Numbers": [1, 2, 3], "m_Pair": [0.5, -1],
    "m_Note": {"m_Text": "held", "m_Level": 200}, "m_Extra": {"m_Text": "pointed"},
    "m_Notes": [{"m_Text": "a"}, {"m_Text": "b", "m_Level": 1}],
    "m_Shared": "shared", "m_Inline": {"$type": "Score", "m_Title": "inner"},
    "m_Runtime": 99
  })");
  const auto score = assets.Load<Score>("score");
  // Run on the loaded asset and on its clone, with `what` telling them apart in a failure. A
  // failed ASSERT leaves only this lambda; the test itself goes on.
  const auto check = [&](const Score& s, const char* what) {
    EXPECT_TRUE(s.m_Flag) << what;
    EXPECT_EQ(s.m_Small, -8) << what;
    EXPECT_EQ(s.m_Big, 18446744073709551615ull) << what;
    EXPECT_EQ(s.m_Ratio, 0.1f) << what;
    EXPECT_EQ(s.m_Wide, 2.5) << what;
    EXPECT_EQ(s.m_Tone, Tone::High) << what;
    EXPECT_EQ(s.m_Title, "main") << what;
    EXPECT_EQ(s.m_Numbers, (std::vector<int>{1, 2, 3})) << what;
    EXPECT_EQ(s.m_Pair, (std::array<float, 2>{0.5f, -1.0f})) << what;
    EXPECT_EQ(s.m_Note.m_Text, "held") << what;
    EXPECT_EQ(s.m_Note.m_Level, 200) << what;
    ASSERT_TRUE(s.m_Extra) << what;
    EXPECT_EQ(s.m_Extra->m_Text, "pointed") << what;
    ASSERT_EQ(s.m_Notes.size(), 2u) << what;
    EXPECT_EQ(s.m_Notes[1].m_Level, 1) << what;
    // Compares pointers: loading "shared" again must give the very object the field holds, in the
    // clone as well.
    EXPECT_EQ(s.m_Shared, assets.Load<Score>("shared")) << what;
    ASSERT_TRUE(s.m_Inline) << what;
    EXPECT_EQ(s.m_Inline->m_Title, "inner") << what;
    EXPECT_EQ(s.m_Runtime, 5) << what << ": transient fields are not loaded";
  };
  check(*score, "loaded");
  // Differs from the default 5 and from the 99 in the file, so a clone or save that carried the
  // transient field along would show.
  score->m_Runtime = 42;

  const auto copy = assets.Clone(score);
  check(*copy, "cloned");
  // What an asset owns is copied in depth; sharing these would let a change to the clone reach the
  // source.
  EXPECT_NE(copy->m_Extra, score->m_Extra);
  EXPECT_NE(copy->m_Inline, score->m_Inline);

  assets.SaveToFile("saved", score);
  // A second store with its own root and type registration, so the values compared come from the
  // saved file and not from the object still held above.
  DataAssets fresh(world);
  fresh.SetContentRoot(folder.Path());
  fresh.RegisterType<Score>("Score");
  const auto reloaded = fresh.Load<Score>("saved");
  EXPECT_EQ(reloaded->m_Title, "main");
  EXPECT_EQ(reloaded->m_Big, 18446744073709551615ull);
  EXPECT_EQ(reloaded->m_Runtime, 5);
  EXPECT_EQ(reloaded->m_Shared->m_Title, "shared");
}

TEST_F(RegisteredFieldsTest, MembersOfTheWrongKindOrRangeNameTheirPlace) {
  struct Case {
    const char* json;
    const char* location;
  };
  // Covers range (300 is past the 127 of an int8, -1 is below an unsigned field), kind and array
  // length. Places are written as a path with indices from zero, so the second number is
  // m_Numbers[1].
  const Case cases[] = {
      {R"({"m_Small": 300})", "at m_Small: the integer 300 is out of range"},
      {R"({"m_Big": -1})", "at m_Big: the integer -1 is out of range"},
      {R"({"m_Numbers": [1, "two"]})", "at m_Numbers[1]: expected an integer"},
      {R"({"m_Pair": [1]})", "at m_Pair: An array of 2 items cannot take 1"},
      {R"({"m_Note": 3})", "at m_Note: expected an object"},
      {R"({"m_Notes": [{"m_Level": true}]})", "at m_Notes[0].m_Level: expected an integer"},
      {R"({"m_Title": 1})", "at m_Title: expected a string"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each case keeps one load from meeting anything left by the one before.
    const std::string name = "bad" + std::to_string(n++);
    Write(name + ".json", c.json);
    try {
      (void)assets.Load<Score>(name);
      ADD_FAILURE() << c.json << " loaded";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.location)) << c.json;
    }
    // A failed load must not leave a half-read asset behind under its name.
    EXPECT_FALSE(assets.IsLoaded(name));
  }
}

TEST_F(RegisteredFieldsTest, AListLongerThanItsFieldIsRefusedBeforeItsItemsAreBoxed) {
  // Starts with one item and the loop adds the rest from 1, giving exactly 1048576 items, the most
  // a parse accepts.
  std::string items = "0";
  for (std::size_t i = 1; i < ContentLimits::kMaxListItems; ++i) items += ",0";
  const auto document = ParseContentJson<AssetJson>(R"({"m_Pair": [)" + items + "]}", "x");
  const auto score = std::make_shared<Score>();
  // Made after the document and the score, so their allocations are not measured, only those of
  // the read.
  AllocationWatch watch;
  try {
    AssetReader(document, "long", &assets).ReadRegisteredFields(HeldObjectOf(score));
    ADD_FAILURE() << "a million items went into a field of two";
  } catch (const FormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr("at m_Pair: An array of 2 items cannot take 1048576."));
  }
  if (AllocationWatch::Available()) {
    // One block with a box for each of 1048576 items would take at least 1 MiB, far over this 64
    // KiB limit.
    EXPECT_LT(watch.LargestBytes(), std::size_t{1} << 16) << "no box was made for the items";
  }

  // One item more than any list may hold is refused by the parse, before a document exists.
  Write("longer.json", R"({"m_Numbers": [)" + items + ",0]}");
  try {
    (void)assets.Load<Score>("longer");
    ADD_FAILURE() << "the file loaded";
  } catch (const FormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Data asset 'longer' holds more than 1048576 items in one array or object"));
  }
}

// Records made in code may nest without end; what is saved must load back, so saving stops at the
// content bound, and a reader given a deeper document than a parse would let through stops too.
TEST_F(RegisteredFieldsTest, RecordsNestedPastTheBoundAreNeitherSavedNorRead) {
  // Builds a root with `levels` more assets below it, each owned by the one above; `last` only
  // walks down and owns nothing.
  const auto chain = [](std::size_t levels) {
    auto root = std::make_shared<Score>();
    auto* last = root.get();
    for (std::size_t i = 0; i < levels; ++i) {
      last->m_Inline = std::make_shared<Score>();
      last = last->m_Inline.get();
    }
    last->m_Title = "bottom";
    return root;
  };
  // Each inline asset is one level of the saved document, and the innermost one's value record
  // (m_Note) one more: 254 inline assets under the root make 256 levels.
  const auto within = assets.Clone(chain(ContentLimits::kMaxNestingDepth - 2));
  const Score* bottom = within.get();
  while (bottom->m_Inline) bottom = bottom->m_Inline.get();
  EXPECT_EQ(bottom->m_Title, "bottom");
  // One more inline asset than above: 255, the root and the innermost m_Note make 257 levels, one
  // too many.
  try {
    (void)assets.Save(chain(ContentLimits::kMaxNestingDepth - 1));
    ADD_FAILURE() << "a document deeper than any load reads was saved";
  } catch (const InvalidOperationError& e) {
    EXPECT_THAT(e.what(), HasSubstr("nest deeper than 256 levels"));
  }
  // Far past it, still refused (the writer stops at the bound; the records' own destructors recurse,
  // so the chain stays short enough for them).
  EXPECT_THROW((void)assets.Save(chain(3'000)), InvalidOperationError);

  // Built by hand because a parse would refuse this depth. `at` stays valid since a parent is not
  // touched again once the walk has moved into its child.
  AssetJson deep = AssetJson::object();
  AssetJson* at = &deep;
  for (int i = 0; i < 100'000; ++i) {
    (*at)["m_Inline"] = AssetJson::object();
    at = &(*at)["m_Inline"];
    (*at)["$type"] = "Score";
  }
  const auto score = std::make_shared<Score>();
  try {
    AssetReader(deep, "deep", &assets).ReadRegisteredFields(HeldObjectOf(score));
    ADD_FAILURE() << "a document 100,000 levels deep was read";
  } catch (const FormatError& e) {
    // Reading reports a FormatError, as the document is at fault, where saving reports an
    // InvalidOperationError.
    EXPECT_THAT(e.what(), HasSubstr("nests deeper than 256 levels"));
  }
}

}  // namespace
}  // namespace engine
