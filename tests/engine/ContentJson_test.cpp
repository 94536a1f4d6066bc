#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ContentJson.h"
#include "engine/ContentLimits.h"
#include "engine/Errors.h"
#include "engine/NestedJson.h"
#include "engine/assets/AssetReader.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;
using testing::NestedJson;

constexpr std::size_t kDepth = ContentLimits::kMaxNestingDepth;
constexpr std::size_t kItems = ContentLimits::kMaxListItems;

// Objects ({"m": ...}) and arrays in turn.
std::string Alternating(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += i % 2 ? "[" : "{\"m\":";
  text += "0";
  for (std::size_t i = levels; i-- > 0;) text += i % 2 ? "]" : "}";
  return text;
}
// An array of `count` zeros; `key` makes it an object of that many members instead.
std::string Wide(std::size_t count, bool object = false) {
  std::string text = object ? "{" : "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += object ? "\"" + std::to_string(i) + "\":0" : "0";
  }
  return text + (object ? "}" : "]");
}

std::string ErrorOf(const std::string& text) {
  try {
    (void)ParseContentJson<AssetJson>(text, "The test asset");
  } catch (const FormatError& e) {
    return e.what();
  }
  return {};
}

TEST(ContentJsonTest, NestingIsBoundAtItsEdgeForEveryKindOfContainer) {
  struct Case {
    const char* name;
    std::string at_bound, past_bound;
    std::size_t opening;  // the byte of the bracket that opens one level too many
  };
  const std::vector<Case> cases = {
      {"arrays", NestedJson(kDepth, "[", "]"), NestedJson(kDepth + 1, "[", "]"), kDepth},
      {"objects", NestedJson(kDepth, "{\"a\":", "}"), NestedJson(kDepth + 1, "{\"a\":", "}"), kDepth * 5},
      {"both in turn", Alternating(kDepth), Alternating(kDepth + 1), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.at_bound), "");
    const auto error = ErrorOf(c.past_bound);
    EXPECT_THAT(error, HasSubstr("The test asset nests deeper than 256 levels"));
    if (c.opening) {
      EXPECT_THAT(error, HasSubstr("(at byte " + std::to_string(c.opening) + ")"));
    }
  }
}

TEST(ContentJsonTest, AHugelyDeepTextIsRefusedWithoutCrashing) {
  // Far past any stack: the parse stops at the bound, nothing walks the rest.
  const auto text = NestedJson(2'000'000, "[", "]");
  EXPECT_THAT(ErrorOf(text), HasSubstr("(at byte 256)"));
  const auto events = [&] {
    struct Ignore : nlohmann::json_sax<Json> {
      bool null() override { return true; }
      bool boolean(bool) override { return true; }
      bool number_integer(number_integer_t) override { return true; }
      bool number_unsigned(number_unsigned_t) override { return true; }
      bool number_float(number_float_t, const string_t&) override { return true; }
      bool string(string_t&) override { return true; }
      bool binary(binary_t&) override { return true; }
      bool start_object(std::size_t) override { return true; }
      bool key(string_t&) override { return true; }
      bool end_object() override { return true; }
      bool start_array(std::size_t) override { return true; }
      bool end_array() override { return true; }
      bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    } sax;
    return ParseContentJsonEvents<Json>(text, sax, "The streamed text");
  };
  EXPECT_THROW((void)events(), FormatError);
}

TEST(ContentJsonTest, BracketsInsideStringsAreNotNesting) {
  const std::string deep_string = "[\"" + std::string(1000, '[') + "\", " + NestedJson(kDepth - 1, "[", "]") + "]";
  EXPECT_EQ(ErrorOf(deep_string), "");
  // The place of a real fault is found past strings full of brackets and escaped quotes.
  const std::string text = "[\"[[\\\"[[\", " + NestedJson(kDepth, "[", "]") + "]";
  EXPECT_THAT(ErrorOf(text), HasSubstr("(at byte " + std::to_string(std::string("[\"[[\\\"[[\", ").size() + kDepth - 1) + ")"));
}

TEST(ContentJsonTest, ItemsOfOneArrayAreBoundAtTheEdge) {
  EXPECT_EQ(ErrorOf(Wide(kItems)), "");
  const auto text = Wide(kItems + 1);
  const auto error = ErrorOf(text);
  EXPECT_THAT(error, HasSubstr("holds more than 1048576 items in one array or object"));
  EXPECT_THAT(error, HasSubstr("(at byte " + std::to_string(text.size() - 3) + ")")) << "the comma before the item one too many";
}

// The same count for object members and nested lists, straight on the counter the parse feeds (a
// text of a million members takes seconds to parse under the sanitizers).
TEST(ContentJsonTest, MembersOfOneObjectAreBoundAndEachContainerCountsItsOwn) {
  internal::JsonShapeCounter object(ContentLimits::kMaxDocumentValues);
  object.Open(0, false);
  for (std::size_t i = 0; i < kItems; ++i) object.Key(1);
  object.Scalar(1);  // a member's value is not a member of its own
  EXPECT_THROW(object.Key(1), internal::JsonBoundPassed);

  internal::JsonShapeCounter nested(ContentLimits::kMaxDocumentValues);
  nested.Open(0, true);
  nested.Scalar(1);
  nested.Open(1, true);  // the second item of the outer list
  for (std::size_t i = 0; i < kItems; ++i) nested.Scalar(2);
  nested.Open(1, true);  // its third, and a fresh count
  for (std::size_t i = 0; i < kItems; ++i) nested.Scalar(2);
  EXPECT_THROW(nested.Scalar(2), internal::JsonBoundPassed);

  auto members = Wide(kItems, true);
  EXPECT_EQ(internal::FindJsonBound(members, internal::JsonBound::Items), members.size()) << "no fault";
  members.insert(members.size() - 1, ",\"one more\":0");
  EXPECT_EQ(internal::FindJsonBound(members, internal::JsonBound::Items), members.rfind(",\""));
}

// The whole document's values, keys counted too, on the counter the parse feeds (a text of four
// million values takes a dozen seconds to parse under the sanitizers; the memory test of the data
// assets parses one), and where a text passes the bound.
TEST(ContentJsonTest, ValuesOfTheWholeDocumentAreBoundAtTheEdgeKeysIncluded) {
  const auto fill = [](internal::JsonShapeCounter& counter) {
    counter.Open(0, true);         // 1: the root list
    counter.Scalar(1);             // 2
    counter.Open(1, false);        // 3: an object in it
    counter.Key(2);                // 4: a key counts
    counter.Scalar(2);             // 5: and so does its value
    counter.Open(2, true);         // 6: a list as a member's value
  };
  internal::JsonShapeCounter at_bound(6);
  EXPECT_NO_THROW(fill(at_bound));
  internal::JsonShapeCounter past_bound(5);
  try {
    fill(past_bound);
    ADD_FAILURE() << "six values passed a bound of five";
  } catch (const internal::JsonBoundPassed& passed) {
    EXPECT_EQ(passed.bound, internal::JsonBound::DocumentValues);
  }

  constexpr std::size_t kValues = ContentLimits::kMaxDocumentValues;
  // Lists of small items, each list within its own bound: the root, four lists, and their items.
  std::string lists = "[";
  for (int list = 0; list < 4; ++list) lists += (list ? "," : "") + Wide(list < 3 ? kItems : kValues - 5 - 3 * kItems);
  lists += "]";
  EXPECT_EQ(internal::FindJsonBound(lists, internal::JsonBound::DocumentValues), lists.size()) << "at the bound";
  lists.insert(lists.size() - 2, ",0");
  EXPECT_EQ(internal::FindJsonBound(lists, internal::JsonBound::DocumentValues), lists.size() - 3) << "the value one too many";
  EXPECT_EQ(internal::FindJsonBound(lists, internal::JsonBound::Items), lists.size()) << "no list passes its own bound";

  // Objects whose members are two values each: the root and four objects, three of half a million
  // members and the last of as many as make kValues + 1 values and keys, so the last member's value
  // is the one too many.
  std::string members = "[";
  const std::size_t full = kItems / 2;
  const std::size_t last = (kValues + 1 - 5 - 3 * 2 * full) / 2;
  for (int object = 0; object < 4; ++object) {
    members += object ? ",{" : "{";
    for (std::size_t i = 0; i < (object < 3 ? full : last); ++i) members += (i ? ",\"" : "\"") + std::to_string(i) + "\":\"v\"";
    members += "}";
  }
  members += "]";
  ASSERT_EQ(5 + 2 * (3 * full + last), kValues + 1);
  EXPECT_EQ(internal::FindJsonBound(members, internal::JsonBound::DocumentValues), members.size() - 5);
}

TEST(ContentJsonTest, TheLengthIsCheckedBeforeTheParse) {
  EXPECT_NO_THROW((void)ParseContentJson<Json>(std::string_view("[1, 2]"), "Six bytes", 6));
  try {
    (void)ParseContentJson<Json>(std::string_view("[1,  2]"), "Seven bytes", 6);
    FAIL() << "a text one byte over its bound was read";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "Seven bytes is 7 bytes long, more than the 6 a content text may be.");
  }
  EXPECT_NO_THROW(CheckContentJsonLength(ContentLimits::kMaxJsonBytes, "A file"));
  EXPECT_THROW(CheckContentJsonLength(ContentLimits::kMaxJsonBytes + 1, "A file"), FormatError);
}

TEST(ContentJsonTest, BadSyntaxIsAFormatErrorNamingTheContent) {
  for (const std::string text : {"", "{", "[1,]", "{\"a\" 1}", "[1] x", "nul"}) {
    SCOPED_TRACE(text);
    EXPECT_THAT(ErrorOf(text), HasSubstr("The test asset is not valid JSON: "));
  }
  // What it reads is the document the plain parse reads.
  const std::string text = R"({"b": [1, 2.5, "x", null, true], "a": {"c": -3}})";
  EXPECT_EQ(ParseContentJson<AssetJson>(text, "x"), AssetJson::parse(text));
  EXPECT_EQ(ParseContentJson<nlohmann::ordered_json>(ToBytes(text), "x").dump(), nlohmann::ordered_json::parse(text).dump());
}

// Readers with messages of their own get the parser's exception as it was made, and the bounds
// as the same FormatError.
TEST(ContentJsonTest, ReadersThatWordTheirOwnSyntaxErrorsGetTheParsersException) {
  using Ordered = nlohmann::ordered_json;
  try {
    (void)ParseContentJsonKeepingParserErrors<Ordered>(std::string_view("[1, 2,"), "x");
    ADD_FAILURE() << "read";
  } catch (const Ordered::parse_error& e) {
    EXPECT_EQ(e.id, 101);
    EXPECT_EQ(e.byte, 7u);
  }
  EXPECT_THROW((void)ParseContentJsonKeepingParserErrors<Json>(std::string_view("[1e999]"), "x"), Json::out_of_range);
  EXPECT_THROW((void)ParseContentJsonKeepingParserErrors<Json>(std::string_view("[1, 2]"), "x", 5), FormatError);
  try {
    (void)ParseContentJsonKeepingParserErrors<Json>(NestedJson(kDepth + 1, "[", "]"), "The record");
    ADD_FAILURE() << "read";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "The record nests deeper than 256 levels (at byte 256).");
  }
  const std::string text = R"({"b": [1, 2.5, "x", null, true], "a": {"c": -3}})";
  EXPECT_EQ(ParseContentJsonKeepingParserErrors<Ordered>(text, "x").dump(), Ordered::parse(text).dump());
}

TEST(ContentJsonTest, EventReadersGetEveryEventAndTheSameBounds) {
  struct Journal : nlohmann::json_sax<Json> {
    std::string seen;
    bool null() override { return seen += "n", true; }
    bool boolean(bool) override { return seen += "b", true; }
    bool number_integer(number_integer_t) override { return seen += "i", true; }
    bool number_unsigned(number_unsigned_t) override { return seen += "u", true; }
    bool number_float(number_float_t, const string_t&) override { return seen += "f", true; }
    bool string(string_t&) override { return seen += "s", true; }
    bool binary(binary_t&) override { return seen += "B", true; }
    bool start_object(std::size_t) override { return seen += "{", true; }
    bool key(string_t&) override { return seen += "k", true; }
    bool end_object() override { return seen += "}", true; }
    bool start_array(std::size_t) override { return seen += "[", true; }
    bool end_array() override { return seen += "]", true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
      seen += "!";
      return false;
    }
  };
  Journal journal;
  EXPECT_TRUE(ParseContentJsonEvents<Json>(R"({"a": [null, true, -1, 2, 0.5, "s"]})", journal, "x"));
  EXPECT_EQ(journal.seen, "{k[nbiufs]}");
  Journal bad;
  EXPECT_FALSE(ParseContentJsonEvents<Json>("[1,", bad, "x")) << "bad syntax is the reader's to judge";
  EXPECT_EQ(bad.seen, "[u!");
  Journal deep, wide;
  EXPECT_THROW((void)ParseContentJsonEvents<Json>(NestedJson(kDepth + 1, "[", "]"), deep, "x"), FormatError);
  EXPECT_THROW((void)ParseContentJsonEvents<Json>(Wide(kItems + 1), wide, "x"), FormatError);
  Journal at_bound;
  EXPECT_TRUE(ParseContentJsonEvents<Json>(NestedJson(kDepth, "{\"a\":", "}"), at_bound, "x"));
  Journal longer;
  EXPECT_THROW((void)ParseContentJsonEvents<Json>("[1, 2]", longer, "x", 5), FormatError);
}

TEST(ContentLimitsTest, TextureBytesAreCheckedPerSideAndCannotOverflow) {
  struct Case {
    std::uint32_t width, height;
    std::optional<std::uint64_t> bytes;
  };
  for (const auto& c : std::vector<Case>{{2, 3, 24},
                                         {0, 7, 0},
                                         {16384, 16384, std::uint64_t{1} << 30},
                                         {16385, 1, std::nullopt},
                                         {1, 16385, std::nullopt},
                                         {0x80000000u, 0x80000000u, std::nullopt},
                                         {0xffffffffu, 0xffffffffu, std::nullopt}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(ContentLimits::TextureBytes(c.width, c.height), c.bytes);
  }
}

}  // namespace
}  // namespace engine
