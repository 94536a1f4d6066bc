/*
 * Pins down how typed values become bytes in a key-value store and how they are read back.
 * Numbers, flags, enumerations and text have plain layouts, while records are stored as JSON. The
 * typed puts return the store's own answer, and the typed gets check length, range and format,
 * raising an error where the bytes do not fit. The recording store shows the exact bytes written
 * and counts reads, so the tests can also prove that nothing was written or read.
 */
#include "content/store/KeyValueLocatorUtil.h"

#include <gtest/gtest.h>

#include "content/store/StringPair.h"
#include "content/store/RecordingLocator.h"
#include "engine/ContentLimits.h"
#include "engine/NestedJson.h"

namespace vemlo {
namespace {

using testing::RecordingLocator;
using U = KeyValueLocatorUtil;

// The negative member is there to be refused on writing. Small, with its one-byte range, is there
// to be overflowed on reading.
enum class Kind : std::int32_t { Zero = 0, Two = 2, Negative = -1 };
enum class Small : std::uint8_t { A = 1 };

TEST(KeyValueLocatorUtilTest, EachValueKindHasItsFixedByteLayout) {
  RecordingLocator store;
  U::Put(store, "int", std::int32_t{1});
  U::Put(store, "neg", std::int32_t{-2});
  U::Put(store, "float", 1.0f);
  U::Put(store, "enum", Kind::Two);
  U::Put(store, "true", true);
  U::Put(store, "false", false);
  U::Put(store, "text", "\xC3\xA9t\xC3\xA9");
  U::Put(store, "empty", "");
  U::Put(store, "bytes", engine::Bytes{0, 1});
  U::PutAny(store, "pair", StringPair("a", "b"));
  // Numbers are stored lowest byte first: -2 is 0xFFFFFFFE and gives feffffff, and 1.0f is
  // 0x3F800000 and gives 0000803f. An enumeration takes eight bytes whatever its underlying type.
  // Text is stored as its bare bytes with no length or terminator, so empty text is an entry of
  // zero bytes.
  EXPECT_EQ(store.writes, (std::vector<std::string>{
                              "int=01000000", "neg=feffffff", "float=0000803f", "enum=0200000000000000", "true=01",
                              "false=00", "text=c3a974c3a9", "empty=", "bytes=0001",
                              "pair=" + engine::testing::Hex(engine::AsBytes(R"({"Key":"a","Value":"b"})"))}));

  // The stored bytes carry no mark of their kind, so the reader must ask for the same kind that
  // was put.
  EXPECT_EQ(U::GetInt(store, "int"), 1);
  EXPECT_EQ(U::GetInt(store, "neg"), -2);
  EXPECT_EQ(U::GetFloat(store, "float"), 1.0f);
  EXPECT_EQ(U::GetEnum<Kind>(store, "enum"), Kind::Two);
  EXPECT_TRUE(U::GetBool(store, "true"));
  EXPECT_FALSE(U::GetBool(store, "false"));
  EXPECT_EQ(U::GetString(store, "text"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(U::GetString(store, "empty"), "");
  EXPECT_EQ(U::Get(store, "bytes"), (engine::Bytes{0, 1}));
  EXPECT_EQ(U::GetAny<StringPair>(store, "pair"), StringPair("a", "b"));
}

TEST(KeyValueLocatorUtilTest, ReadingTakesTheFirstBytesAndRefusesShortValues) {
  RecordingLocator store;
  U::Put(store, "two", engine::Bytes{2});
  U::Put(store, "long", engine::Bytes{1, 0, 0, 0, 9, 9, 9, 9, 9});
  EXPECT_TRUE(U::GetBool(store, "two"));  // any non-zero first byte
  // Only 01 00 00 00 is used, and the five bytes after it are ignored.
  EXPECT_EQ(U::GetInt(store, "long"), 1);
  // The first eight bytes give 2. If the ninth, 0xFF, were used, the value would not be Kind::Two.
  U::Put(store, "enum9", engine::Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0xFF});
  EXPECT_EQ(U::GetEnum<Kind>(store, "enum9"), Kind::Two);
  // The error says which value, how long it is and what the read needed.
  const struct {
    const char* name;
    std::function<void()> read;
    const char* says;
  } short_reads[] = {
      {"bool of empty", [&] { (void)U::GetBool(store, "missing"); },
       "the value under key \"missing\" is 0 bytes long, too short to read as a bool, which needs 1 (a key without an entry reads as empty)"},
      {"int of 1 byte", [&] { (void)U::GetInt(store, "two"); }, "the value under key \"two\" is 1 byte long, too short to read as an int32, which needs 4"},
      {"float of 1 byte", [&] { (void)U::GetFloat(store, "two"); }, "the value under key \"two\" is 1 byte long, too short to read as a float, which needs 4"},
      {"enum of 4 bytes", [&] { (void)U::GetEnum<Kind>(store, "four"); },
       "the value under key \"four\" is 4 bytes long, too short to read as an enumeration value, which needs 8"},
  };
  // The reads in the table run only in the loop below, so this entry can still be stored after the
  // table is built.
  U::Put(store, "four", engine::Bytes{1, 0, 0, 0});
  for (const auto& c : short_reads) {
    try {
      c.read();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const engine::ArgumentError& e) {
      // The whole text is compared, including "1 byte" against "0 bytes" and the hint about
      // missing keys, which appears only for an empty value.
      EXPECT_EQ(std::string(e.what()), c.says) << c.name;
    }
  }
}

TEST(KeyValueLocatorUtilTest, DefaultsApplyOnlyToMissingKeys) {
  RecordingLocator store;
  EXPECT_EQ(U::GetFloat(store, "f", 3), 3.0f);
  EXPECT_EQ(U::GetInt(store, "i", 7), 7);
  EXPECT_TRUE(U::GetBool(store, "b", true));
  EXPECT_EQ(U::GetString(store, "s", "d"), "d");
  // The enumeration type is deduced from the default, so it need not be named as in the calls
  // without one.
  EXPECT_EQ(U::GetEnum(store, "e", Kind::Two), Kind::Two);
  EXPECT_EQ(U::GetAny(store, "p", StringPair("x", "y")), StringPair("x", "y"));
  EXPECT_EQ(store.reads, 0);  // defaults are returned without reading
  U::Put(store, "s", "");
  EXPECT_EQ(U::GetString(store, "s", "d"), "");  // present though empty
}

TEST(KeyValueLocatorUtilTest, EnumsOutsideTheirRangeOverflow) {
  RecordingLocator store;
  // The stored form has no place for negative values, so -1 is refused before the store is
  // touched.
  EXPECT_THROW(U::Put(store, "neg", Kind::Negative), OverflowError);
  EXPECT_TRUE(store.writes.empty());  // nothing written
  U::Put(store, "big", engine::Bytes{0, 1, 0, 0, 0, 0, 0, 0});  // 256
  // 256 is one more than a uint8 can hold. Cutting it to one byte would silently give 0.
  EXPECT_THROW((void)U::GetEnum<Small>(store, "big"), OverflowError);
  // Only the highest of the 64 bits is set, which lies far outside the int32 range whether it is
  // read as signed or unsigned.
  U::Put(store, "huge", engine::Bytes{0, 0, 0, 0, 0, 0, 0, 0x80});
  EXPECT_THROW((void)U::GetEnum<Kind>(store, "huge"), OverflowError);
  U::Put(store, "small", Small::A);
  EXPECT_EQ(store.Stored("small"), "0100000000000000");
}

TEST(KeyValueLocatorUtilTest, RecordsReadBackFromJsonAndRefuseOtherText) {
  RecordingLocator store;
  // Members the record does not know are skipped, so text with extra fields still reads.
  U::Put(store, "loose", R"({"Value": "v", "Other": 1})");
  EXPECT_EQ(U::GetAny<StringPair>(store, "loose"), StringPair("", "v"));  // missing members read empty
  U::Put(store, "null", R"({"Key": null, "Value": "v"})");
  EXPECT_EQ(U::GetAny<StringPair>(store, "null"), StringPair("", "v"));
  // Four ways to fail: text that is not JSON, JSON that is not an object, a member of the wrong
  // type, and an empty value.
  for (const char* bad : {"not json", "[1,2]", R"({"Key": 5})", ""}) {
    U::Put(store, "bad", bad);
    EXPECT_THROW((void)U::GetAny<StringPair>(store, "bad"), engine::FormatError) << bad;
  }
}

TEST(KeyValueLocatorUtilTest, AValueThatIsNotARecordNamesTheKeyButNotTheValue) {
  RecordingLocator store;
  // The first value fails as JSON, while the second is valid JSON with an array where text
  // belongs. Both error paths must keep the stored text out of the message.
  for (const char* stored : {"secret-token-1234", R"({"Key": ["secret-token-1234"]})"}) {
    U::Put(store, "credentials", stored);
    try {
      (void)U::GetAny<StringPair>(store, "credentials");
      ADD_FAILURE() << "no error for " << stored;
    } catch (const engine::FormatError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("\"credentials\""), std::string::npos) << what;
      EXPECT_EQ(what.find("secret"), std::string::npos) << what;
      // Looks for the tail on its own, so that quoting just a fragment of the value would fail
      // too.
      EXPECT_EQ(what.find("1234"), std::string::npos) << what;
    }
  }
}

// A stored record is held to the content limits as it is read back: nested to the bound it reads,
// one level more is a FormatError that names the key and the bound, never the value.
TEST(KeyValueLocatorUtilTest, ARecordNestedPastTheContentBoundIsRefused) {
  RecordingLocator store;
  const std::string head = R"({"Key": "secret-a", "Value": "secret-b", "Later": )";
  // The record's object uses one level itself. With a bound of 256 that leaves 255 arrays, and 256
  // arrays make 257 levels.
  const std::size_t edge = engine::ContentLimits::kMaxNestingDepth - 1;  // below the record's own object
  U::Put(store, "pair", head + engine::testing::NestedArrays(edge) + "}");
  // "Later" is not a member of the record, yet its depth counts: the limit covers the whole text,
  // not just the parts that are kept.
  EXPECT_EQ(U::GetAny<StringPair>(store, "pair"), StringPair("secret-a", "secret-b"));
  U::Put(store, "pair", head + engine::testing::NestedArrays(edge + 1) + "}");
  try {
    (void)U::GetAny<StringPair>(store, "pair");
    FAIL() << "read";
  } catch (const engine::FormatError& e) {
    // The offset counts from zero. After the head come 255 opening brackets that still fit, and
    // the next one is the first too deep.
    EXPECT_EQ(std::string(e.what()), "the value under key \"pair\" nests deeper than 256 levels (at byte " + std::to_string(head.size() + edge) + ").");
  }
}

TEST(KeyValueLocatorUtilTest, StoreRefusalsAreReportedBack) {
  RecordingLocator store;
  store.refuse_writes = true;
  // A refused write comes back as false and does not raise, so a caller has to look at the result.
  EXPECT_FALSE(U::Put(store, "a", std::int32_t{1}));
  EXPECT_FALSE(U::Put(store, "a", "text"));
  EXPECT_FALSE(U::PutAny(store, "a", StringPair("k", "v")));
}

}  // namespace
}  // namespace vemlo
