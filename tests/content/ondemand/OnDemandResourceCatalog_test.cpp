/*
 * Exercises the catalog from its encrypted file and JSON forms to the key-value index that answers
 * lookups. The file tests write the sample with ToFileBytes and read it back with CreateFromFile,
 * while the data tests feed FromJson and FromCompressed directly to pin down what is read and
 * which error is raised. The index tests hand catalog data to CreateFromCatalogData over a
 * recording or in-memory store, then query the returned catalog or look at the stored keys.
 * Indexing a second catalog into the same store shows which older records have to go.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include <nlohmann/json.hpp>

#include "content/ondemand/OnDemandResourceCatalog.h"
#include "content/store/HostKeyValueLocator.h"
#include "engine/ByteTestSupport.h"
#include "engine/ContentLimits.h"
#include "engine/NestedJson.h"
#include "engine/crypto/Compression.h"
#include "engine/serialization/BinaryRecordSerializer.h"
#include "engine/storage/MemoryKeyValueStore.h"
#include "tests/content/ondemand/CatalogTestSupport.h"
#include "tests/content/store/RecordingLocator.h"

namespace vemlo {
namespace {

using ::testing::ElementsAre;
using testing::SampleCatalog;
using testing::TestPassword;

void WriteBytes(const std::string& path, const engine::Bytes& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete when a caller opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a folder of its own and one file name in it. A second Write in the same test
// replaces the first file, so every path returned earlier then names the new content.
class CatalogFileTest : public ::testing::Test {
 protected:
  std::string Write(const engine::Bytes& bytes) {
    const auto path = (folder.Path() / "catalog.enc").string();
    WriteBytes(path, bytes);
    return path;
  }
  engine::testing::TemporaryFolder folder;
};

TEST_F(CatalogFileTest, FileRoundTripKeepsEveryRecord) {
  const auto data = SampleCatalog();
  const auto path = Write(data.ToFileBytes(*TestPassword(), "abc123"));
  // The password and the text "abc123" both have to match what ToFileBytes was given; the test of
  // wrong values below changes one of them at a time.
  const auto back = OnDemandResourceCatalogData::CreateFromFile(path, TestPassword(), "abc123");
  EXPECT_EQ(back->m_AssetList, data.m_AssetList);
  EXPECT_EQ(back->m_AssetBundleList, data.m_AssetBundleList);
  EXPECT_EQ(back->m_LabeledAsset, data.m_LabeledAsset);
  EXPECT_EQ(back->m_ManifestAssetBundleList, data.m_ManifestAssetBundleList);
  // The sample sets only m_HashStr, so the bytes checked next can come only from reading. Copy 1
  // is "top", whose text ends in 02, which makes the last of its 16 bytes 2.
  ASSERT_EQ(back->m_ManifestCopyList.size(), 2u);
  EXPECT_EQ(back->m_ManifestCopyList[1].m_Hash[15], 2) << "the hash is rebuilt from its text";
}

TEST_F(CatalogFileTest, CatalogLongerThanOneReadChunkIsReadWhole) {
  auto data = SampleCatalog();
  std::string noise;  // hardly compressible, so the file spans several chunks
  std::uint32_t x = 12345;
  // A linear congruential generator with a fixed start gives the same text on every run; unsigned
  // arithmetic wraps, so the overflow is well defined. The letter is taken from the upper bits
  // because the low ones repeat after a short period. One of 26 letters carries about 4.7 bits, so
  // a million of them cannot shrink much below 590,000 bytes.
  for (int i = 0; i < 1000000; ++i) {
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>('a' + (x >> 16) % 26);
  }
  data.m_AssetList[0].m_AssetPath = noise;
  const auto path = Write(data.ToFileBytes(*TestPassword(), "h"));
  // Guards the test itself: a file of more than two buffers needs at least three reads, and
  // without this check a larger buffer would quietly turn it into a test of a single read.
  ASSERT_GT(std::filesystem::file_size(path), 2 * OnDemandResourceCatalogData::FILE_BUFFER_SIZE);
  EXPECT_EQ(OnDemandResourceCatalogData::CreateFromFile(path, TestPassword(), "h")->m_AssetList[0].m_AssetPath, noise);
}

TEST_F(CatalogFileTest, WrongPasswordSaltOrDamagedFileRaises) {
  const auto bytes = SampleCatalog().ToFileBytes(*TestPassword(), "abc123");
  const auto path = Write(bytes);
  // For a wrong key or salt only a failure is required, not its type, because the point at which
  // wrongly decrypted data is noticed is not fixed. The salt differs from the right one in its
  // last character only.
  EXPECT_ANY_THROW((void)OnDemandResourceCatalogData::CreateFromFile(path, TestPassword("other key"), "abc123"));
  EXPECT_ANY_THROW((void)OnDemandResourceCatalogData::CreateFromFile(path, TestPassword(), "abc124"));
  EXPECT_THROW((void)OnDemandResourceCatalogData::CreateFromFile(path, nullptr, "abc123"), engine::ArgumentNullError);
  // Keeps the first half of the bytes and overwrites the same file, so from here on `path` names
  // the cut file too.
  const auto truncated = Write(engine::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
  EXPECT_THROW((void)OnDemandResourceCatalogData::CreateFromFile(truncated, TestPassword(), "abc123"), engine::Error);
  EXPECT_ANY_THROW((void)OnDemandResourceCatalogData::CreateFromFile((folder.Path() / "missing").string(), TestPassword(), "h"));
}

TEST(CatalogDataTest, InflateIsCapped) {
  // A bomb: many zeros compress to little.
  const auto compressed = engine::RawDeflate(engine::Bytes(100001, ' '), 9);
  // The data inflates to 100001 spaces, one byte past the first cap. Under the cap of 200000 it
  // inflates whole, and a text of nothing but spaces then fails in the JSON reader instead.
  EXPECT_THROW((void)OnDemandResourceCatalogData::FromCompressed(compressed, 100000), engine::Error);
  EXPECT_THROW((void)OnDemandResourceCatalogData::FromCompressed(compressed, 200000), engine::FormatError) << "within the cap: no JSON";
}

TEST(CatalogDataTest, EmptyEntryListDecodesAndUnknownKindIsRefused) {
  EXPECT_TRUE(OnDemandResourceCatalogData::FromJson(R"({"m_AssetBundleList": []})")->m_AssetBundleList.empty());
  // The kinds 0, 1 and 2 are the ones read; a 9 is refused rather than kept as a value that no
  // kind check would match.
  EXPECT_THROW((void)OnDemandResourceCatalogData::FromJson(R"({"m_AssetBundleList": [{"m_Name": "x", "m_Type": 9}]})"),
               engine::FormatError);
  // This is valid JSON, but the outermost value has to be an object.
  EXPECT_THROW((void)OnDemandResourceCatalogData::FromJson("[1]"), engine::FormatError);
}

TEST(CatalogDataTest, JsonReaderKeepsDefaultsSkipsUnknownMembersAndRefusesWrongKinds) {
  const auto data = OnDemandResourceCatalogData::FromJson(R"({
      "m_Future": {"nested": [1, {"deep": [true, null]}], "more": "x"},
      "m_AssetList": [{"m_AssetName": "a", "m_GUID": null, "m_Extra": [[1], {"k": 2}], "m_AssetBundleName": "e"}],
      "m_AssetBundleList": [{"m_Name": "e", "m_Type": 2, "m_Crc": 4294967295, "m_FileSize": -1, "m_IsRemote": true,
                             "m_AssetNames": ["a", "b"], "m_Labels": null}],
      "m_LabeledAsset": null,
      "m_ManifestAssetBundleList": ["e_00000000000000000000000000000001"],
      "m_ManifestCopyList": [{"m_AssetBundleName": "e", "m_HashStr": "00000000000000000000000000000001", "m_Hash": {"u": 1}}]})");
  ASSERT_EQ(data->m_AssetList.size(), 1u);
  EXPECT_EQ(data->m_AssetList[0].m_AssetName, "a");
  // A null leaves the member at its default, here the empty text, just as if it were missing from
  // the object.
  EXPECT_EQ(data->m_AssetList[0].m_GUID, "");
  EXPECT_EQ(data->m_AssetList[0].m_AssetBundleName, "e");
  ASSERT_EQ(data->m_AssetBundleList.size(), 1u);
  const auto& e = data->m_AssetBundleList[0];
  // m_Type 2 is the plain raw file; 1 is the encrypted one, as the number test further down shows.
  EXPECT_TRUE(e.IsPlainRawFile());
  // The largest unsigned 32-bit value, which a reader going through a signed int would lose.
  EXPECT_EQ(e.m_Crc, 4294967295u);
  EXPECT_EQ(e.m_FileSize, -1);
  EXPECT_TRUE(e.m_IsRemote);
  EXPECT_EQ(e.m_AssetNames, (std::vector<std::string>{"a", "b"}));
  // Null in place of a whole list reads as an empty list, not as an error.
  EXPECT_TRUE(data->m_LabeledAsset.empty());
  ASSERT_EQ(data->m_ManifestCopyList.size(), 1u);
  // The text also has an m_Hash member, an object of another shape, and it does not disturb the
  // reading: byte 15 comes from the last two digits of m_HashStr, 01.
  EXPECT_EQ(data->m_ManifestCopyList[0].m_Hash[15], 1);
  // Each text breaks one rule: a value of the wrong kind, a number outside the field's range
  // (4294967296 is one past 32 bits), a fraction for an integer, an unfinished list, or an
  // outermost value that is no object. The empty text has to be refused as well.
  for (const std::string bad : {R"({"m_AssetList": 5})", R"({"m_AssetList": [{"m_AssetName": 3}]})",
                                R"({"m_AssetBundleList": [{"m_Crc": -1}]})", R"({"m_AssetBundleList": [{"m_Crc": 4294967296}]})",
                                R"({"m_AssetBundleList": [{"m_IsRemote": "yes"}]})", R"({"m_AssetBundleList": [{"m_FileSize": 1.5}]})",
                                R"({"m_ManifestAssetBundleList": [{"x": 1}]})", R"({"m_AssetList": [)", "5", "\"text\"", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)OnDemandResourceCatalogData::FromJson(bad), engine::FormatError);
  }
}

// A catalog with one entry whose name is the JSON text `name` (a string token as written).
std::string EntryNamed(const std::string& name) { return R"({"m_AssetBundleList": [{"m_Name": )" + name + "}]}"; }

TEST(CatalogDataTest, JsonStringsDecodeTheirEscapesAndRefuseWhatIsNotJsonText) {
  struct Case {
    std::string token;
    std::optional<std::string> name;  // none: refused
  };
  const std::vector<Case> cases = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("q\"b\\s\/e")", "q\"b\\s/e"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"h\xC3\xA9llo \xF0\x9F\x98\x80\"", "h\xC3\xA9llo \xF0\x9F\x98\x80"},  // UTF-8 as it stands
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("\ud83d")", std::nullopt},        // a lone high surrogate
      {R"("\ude00x")", std::nullopt},       // a lone low surrogate
      {R"("\ud83d\u0041")", std::nullopt},  // a high surrogate with no low one
      {R"("\x41")", std::nullopt},
      {R"("\u00g1")", std::nullopt},
      {R"("\u00")", std::nullopt},
      {"\"tab\there\"", std::nullopt},            // a control character as it stands
      {"\"\xC3\"", std::nullopt},                 // a sequence cut short
      {"\"\xC0\xAF\"", std::nullopt},             // an overlong form
      {"\"\xED\xA0\x80\"", std::nullopt},         // a surrogate in UTF-8
      {"\"\xF4\x90\x80\x80\"", std::nullopt},     // above U+10FFFF
      {"\"\xFF\"", std::nullopt},
      {R"("open)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const auto text = EntryNamed(c.token);
    if (!c.name) {
      EXPECT_THROW((void)OnDemandResourceCatalogData::FromJson(text), engine::FormatError);
      continue;
    }
    // Declared outside the assertion so that the result outlives it; the ASSERT forms stop the
    // test before a null pointer or an empty list would be used.
    std::shared_ptr<OnDemandResourceCatalogData> data;
    ASSERT_NO_THROW(data = OnDemandResourceCatalogData::FromJson(text));
    ASSERT_EQ(data->m_AssetBundleList.size(), 1u);
    EXPECT_EQ(data->m_AssetBundleList[0].m_Name, *c.name);
  }
  // A text that ends inside a string, right after an escape or a character.
  for (const std::string cut : {R"({"m_AssetBundleList": [{"m_Name": "a\n)", R"({"m_AssetBundleList": [{"m_Name": "a\)",
                                R"({"m_AssetBundleList": [{"m_Name": "a)", "{\"m_Future\": \"\\u12"})
    EXPECT_THROW((void)OnDemandResourceCatalogData::FromJson(cut), engine::FormatError) << cut;
  // Names of members are decoded the same way before they are matched.
  const auto data = OnDemandResourceCatalogData::FromJson(R"({"m_\u0041ssetList": [{"m_GUID": "g", "m\u005fAssetName": "a"}]})");
  ASSERT_EQ(data->m_AssetList.size(), 1u);
  EXPECT_EQ(data->m_AssetList[0].m_AssetName, "a");
  EXPECT_EQ(data->m_AssetList[0].m_GUID, "g");
}

TEST(CatalogDataTest, JsonNumbersOfTheTypedMembersAndOfSkippedOnes) {
  struct Case {
    std::string members;  // of the one entry
    bool read;
  };
  // m_FileSize takes the whole signed 64-bit range and refuses one past its top; m_Crc takes 0 to
  // 4294967295, and -0 counts as 0. Integer fields refuse a fraction or an exponent even when the
  // value is whole, as in 1.0 or 1e3. Numbers under unknown members are held to the grammar but
  // not to a range, so 1E+400 passes while "1.e5" and ".5" do not.
  const std::vector<Case> cases = {
      {R"("m_FileSize": -9223372036854775808, "m_Crc": 0, "m_Type": 0)", true},
      {R"("m_FileSize": 9223372036854775807, "m_Crc": 4294967295, "m_Type": 2)", true},
      {R"("m_FileSize": 9223372036854775808)", false},
      {R"("m_FileSize": 18446744073709551616)", false},  // past 64 bits
      {R"("m_FileSize": 1e3)", false},
      {R"("m_FileSize": 1.0)", false},
      {R"("m_Crc": -0)", true},
      {R"("m_Crc": -1)", false},
      {R"("m_Type": 3)", false},
      {R"("m_Type": -1)", false},
      {R"("m_FileSize": 01)", false},
      {R"("m_FileSize": -)", false},
      {R"("m_FileSize": 1.)", false},
      {R"("m_FileSize": +1)", false},
      {R"("m_Unknown": -0.5e-7, "m_Other": 1E+400, "m_Big": 123456789012345678901234567890)", true},  // skipped whole
      {R"("m_Unknown": 1.e5)", false},
      {R"("m_Unknown": .5)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    const auto text = R"({"m_AssetBundleList": [{"m_Name": "e", )" + c.members + "}]}";
    // One unreadable member is enough to refuse the whole text: there is no catalog with the
    // faulty entry left out.
    if (c.read)
      EXPECT_NO_THROW((void)OnDemandResourceCatalogData::FromJson(text));
    else
      EXPECT_THROW((void)OnDemandResourceCatalogData::FromJson(text), engine::FormatError);
  }
  // The table shows only whether a text is read; this checks that the values arrive in the right
  // fields with their sign.
  const auto data = OnDemandResourceCatalogData::FromJson(R"({"m_AssetBundleList": [{"m_FileSize": -42, "m_Crc": 7, "m_Type": 1}]})");
  EXPECT_EQ(data->m_AssetBundleList[0].m_FileSize, -42);
  EXPECT_EQ(data->m_AssetBundleList[0].m_Crc, 7u);
  EXPECT_TRUE(data->m_AssetBundleList[0].IsEncryptedRawFile());
}

// Skipped members are held to the content bounds like the rest: nesting to the bound reads, one
// level more is refused; a list of as many items as the bound allows reads, one more is refused.
TEST(CatalogDataTest, JsonBoundsHoldInsideSkippedMembers) {
  const auto depth = engine::ContentLimits::kMaxNestingDepth;
  const auto nested = [](std::size_t levels) { return R"({"m_Future": )" + engine::testing::NestedArrays(levels) + "}"; };
  // The outer object counts as a level, so depth - 1 arrays inside it reach the bound exactly, and
  // one array more passes it.
  EXPECT_NO_THROW((void)OnDemandResourceCatalogData::FromJson(nested(depth - 1))) << "the document's object is the first level";
  try {
    (void)OnDemandResourceCatalogData::FromJson(nested(depth));
    FAIL() << "read";
  } catch (const engine::FormatError& e) {
    // The prefix before the arrays is 13 characters long, so the first bracket is at byte 13 and
    // the one that breaks the bound at 13 + depth - 1, which is 268 for a depth of 256. The 256 is
    // spelled out in the expected message, so a change of the bound has to be made here too.
    EXPECT_EQ(std::string(e.what()), "The catalog nests deeper than 256 levels (at byte " + std::to_string(13 + depth - 1) + ").");
  }
  const auto items = engine::ContentLimits::kMaxListItems;
  const auto list = [](std::size_t count) {
    std::string text = R"({"m_Future": [0)";
    // Each item after the first adds two characters and the end adds two more, so this one
    // reservation covers the whole text. The first item is already in the prefix, which is why the
    // loop starts at 1.
    text.reserve(text.size() + 2 * count + 2);
    for (std::size_t i = 1; i < count; ++i) text += ",0";
    return text + "]}";
  };
  EXPECT_NO_THROW((void)OnDemandResourceCatalogData::FromJson(list(items)));
  EXPECT_THROW((void)OnDemandResourceCatalogData::FromJson(list(items + 1)), engine::FormatError);
}

// The reader takes no text a strict JSON parser refuses: texts made from a valid catalog by byte
// changes are refused whenever that parser refuses them (for their syntax, or for a record of the
// wrong shape met before the fault), and the texts it takes are read, or refused only for what
// they hold, never for their syntax.
TEST(CatalogDataTest, JsonGrammarAgreesWithAStrictParserOnChangedTexts) {
  // Starts from a text with every typed list, escapes, a surrogate pair, nested unknown members
  // and several forms of number, so that random changes can hit each part of the reader. The check
  // below makes sure the unchanged text is read.
  const std::string valid = R"({"m_AssetList": [{"m_AssetName": "a\u00e9", "m_GUID": "g", "m_Extra": [1, -2.5e3, {"k": [true, false, null]}]}],
 "m_AssetBundleList": [{"m_Name": "e", "m_AssetNames": ["a", null], "m_Type": 2, "m_Crc": 12, "m_FileSize": -1, "m_IsRemote": true}],
 "m_LabeledAsset": null, "m_ManifestAssetBundleList": ["e_00000000000000000000000000000001"],
 "m_ManifestCopyList": [{"m_AssetBundleName": "e", "m_HashStr": "00000000000000000000000000000001"}], "m_Future": "\ud83d\ude00"})";
  ASSERT_NO_THROW((void)OnDemandResourceCatalogData::FromJson(valid));
  // Mostly characters with a meaning in JSON, including the letters of true, false and null, so
  // that changes often give near misses; the last bytes are a control character and pieces of
  // UTF-8 sequences.
  const std::string alphabet = "{}[]:,\"\\ 0123456789-+.eEtrufalsn\x01\x80\xC3\xA9\xED";
  // The standard fixes the numbers this generator gives for a seed, so a failing round comes back
  // on every run.
  std::mt19937 random(20261219);
  int refused_as_json = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = valid;
    // One to three changes per round; the number is drawn once, before the first of them.
    for (int change = 0, changes = 1 + static_cast<int>(random() % 3); change < changes; ++change) {
      // The position may be one past the end: an insertion then appends, while replacing and
      // erasing check for it and leave the text as it is.
      const auto at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: if (at < text.size()) text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: if (at < text.size()) text.erase(at, 1); break;
      }
    }
    SCOPED_TRACE(text);
    // The strict parser's verdict is taken without building a value or throwing.
    const bool json = nlohmann::json::accept(text);
    try {
      (void)OnDemandResourceCatalogData::FromJson(text);
      // Only one direction is required here: whatever is read must be JSON. A valid text may still
      // be refused for its content, which the handler below allows.
      EXPECT_TRUE(json) << "read a text that is not JSON";
    } catch (const engine::FormatError& e) {
      // Syntax errors are told from content errors by this wording. If the reader's message
      // changes, the count below stays at zero and the last check fails, so the test cannot pass
      // unnoticed without having compared anything.
      const bool syntax = std::string(e.what()).find("is not valid JSON") != std::string::npos;
      if (json) {
        EXPECT_FALSE(syntax) << e.what();
      }
      // Adds 1 for a syntax refusal and 0 otherwise.
      refused_as_json += syntax;
    }
  }
  EXPECT_GT(refused_as_json, 1000) << "the changes mostly break the syntax";
}

TEST(CatalogIndexTest, IndexIsWrittenInTheDocumentedOrder) {
  auto store = std::make_shared<testing::RecordingLocator>();
  (void)OnDemandResourceCatalog::CreateFromCatalogData(SampleCatalog(), store);
  std::vector<std::string> keys;
  // Each recorded write is a text of key, "=" and value; cutting at the first "=" leaves the key,
  // so this test compares the order of writes and not what was stored.
  for (const auto& w : store->writes) keys.push_back(w.substr(0, w.find('=')));
  // The four assets are passed over twice, first by name and then by identifier. After that each
  // entry's record is followed by its slot in the name list, with the list's length written once
  // before the first slot and once after the last.
  const std::vector<std::string> expected = {
      "Asset2_hero", "Asset2_ground", "Asset2_story.txt", "Asset2_notes.txt",
      "AssetGUID2_g-hero", "AssetGUID2_g-ground", "AssetGUID2_g-story", "AssetGUID2_g-notes",
      "K_ALL_ASSET_BUNDLE_NAMES_length",  // cleared
      "Asset_Name2_top", "K_ALL_ASSET_BUNDLE_NAMES_index_0",
      "Asset_Name2_base", "K_ALL_ASSET_BUNDLE_NAMES_index_1",
      "Asset_Name2_story", "K_ALL_ASSET_BUNDLE_NAMES_index_2",
      "Asset_Name2_notes", "K_ALL_ASSET_BUNDLE_NAMES_index_3",
      "K_ALL_ASSET_BUNDLE_NAMES_length",  // the count once, after the last name
      "K_ASSET_LABEL_chars", "K_ALL_ASSET_BUNDLE", "K_AllAssetBundlesWithVariant", "Manifest_K_base", "Manifest_K_top",
      "K_INDEXED_NAMES"};  // what the next index reads to find what to retire
  EXPECT_EQ(keys, expected);
}

// The index writes each record straight into the stored byte form: the bytes the engine's record
// serializer makes of it, for every kind and with every field filled.
TEST(CatalogIndexTest, StoredRecordsAreTheBytesTheRecordSerializerMakes) {
  RegisterCatalogRecordTypes();
  auto data = SampleCatalog();
  auto& entry = data.m_AssetBundleList[0];
  // An empty text inside a list still has to be written as an item of its own, not dropped.
  entry.m_AssetPaths = {"Assets/hero.json", ""};
  entry.m_WeakReferencedGUIDs = {"g-a", "g-b"};
  entry.m_IsRemote = true;
  entry.m_ContainLocalizedResource = true;
  // A negative size and a checksum with every bit set show up a wrong width or sign in the direct
  // encoder.
  entry.m_FileSize = -5;
  entry.m_Crc = 0xFFFFFFFFu;
  entry.m_Type = OnDemandResource::EntryType::Plain;
  // Filled beforehand and reused for every record, so the comparison fails if EncodeRecord appends
  // to the buffer instead of replacing what it holds.
  engine::Bytes out = {9, 9};
  const auto same = [&out](const auto& record) {
    EncodeRecord(record, out);
    // Compared as hex text so that a failure shows the differing bytes in readable form; the
    // record's type name tells which kind it was.
    EXPECT_EQ(engine::testing::Hex(out), engine::testing::Hex(engine::BinaryRecordSerializer::Serialize(record))) << record.RecordTypeName();
  };
  for (const auto& e : data.m_AssetBundleList) same(e);
  for (const auto& a : data.m_AssetList) same(a);
  for (const auto& l : data.m_LabeledAsset) same(l);
  for (const auto& c : data.m_ManifestCopyList) same(c);
  // A record with nothing set covers the empty texts and lists that the filled ones do not have in
  // every field.
  same(OnDemandResourceEntry{});
}

TEST(CatalogIndexTest, LookupsGiveNullForAbsentOrOtherKindAndTheRecordOtherwise) {
  auto store = std::make_shared<testing::RecordingLocator>();
  const auto catalog = OnDemandResourceCatalog::CreateFromCatalogData(SampleCatalog(), store);
  EXPECT_EQ(catalog->FindAssetByAssetName("nobody"), nullptr);
  // "hero" exists, but as an asset: each kind is stored under a key prefix of its own, so a name
  // of one kind is not found as another.
  EXPECT_EQ(catalog->FindAssetBundleByAssetBundleName("hero"), nullptr);
  // Another record kind under an entry key reads as null.
  store->store.Put(engine::AsBytes("Asset_Name2_fake"), store->store.Get(engine::AsBytes("Asset2_hero")));
  // The key exists and holds a readable record, an asset's, so the lookup has to check the kind of
  // what it reads and not just that something is there.
  EXPECT_EQ(catalog->FindAssetBundleByAssetBundleName("fake"), nullptr);
  ASSERT_TRUE(catalog->FindAssetBundleByAssetName("hero"));
  EXPECT_EQ(catalog->FindAssetBundleByAssetName("hero")->m_Name, "top");
  EXPECT_EQ(catalog->FindAssetBundleByAssetGUID("g-ground")->m_Name, "base");
  EXPECT_EQ(catalog->FindAssetByAssetGUID("g-story")->m_AssetName, "story.txt");
  EXPECT_THAT(*catalog->GetAllDependencies("top"), ElementsAre("base"));
  // No manifest copy gives a null pointer; a bundle that is known returns a list, here the one
  // dependency of "top".
  EXPECT_EQ(catalog->GetAllDependencies("nothing"), nullptr);
  EXPECT_EQ(catalog->GetAssetBundleHash("top")[15], 2);
  EXPECT_THAT(catalog->GetAllAssetBundleNames(), ElementsAre("top", "base", "story", "notes"));
  // Two and not four: this is the manifest's list of bundles, while the names just above cover
  // every entry, raw files included.
  EXPECT_EQ(catalog->GetAllAssetBundles().size(), 2u);
  EXPECT_EQ(catalog->GetLabeledAsset("chars")->m_OnDemandResourceNames, std::vector<std::string>{"top"});
  const auto assets = catalog->FindAssetByAssetBundleName("top");
  ASSERT_TRUE(assets);
  ASSERT_EQ(assets->size(), 1u);
  EXPECT_EQ((*assets)[0]->m_GUID, "g-hero");
  // A catalog without a store can be made and asked: its lists are empty and its lookups give null
  // instead of throwing.
  EXPECT_TRUE(OnDemandResourceCatalog::Create(nullptr)->GetAllAssetBundleNames().empty());
  EXPECT_EQ(OnDemandResourceCatalog::Create(nullptr)->FindAssetByAssetName("hero"), nullptr);
}

TEST(CatalogIndexTest, ReindexRetiresRecordsTheNewCatalogLacks) {
  // The older catalog gets records that the newer one lacks in each indexed kind: an entry, assets
  // by name and by identifier, a label and a manifest copy. Indexing the newer one over it must
  // remove exactly those.
  auto older = SampleCatalog();
  older.m_AssetList.push_back(testing::Asset("cape", "top", "g-cape"));  // a second asset of top
  older.m_AssetBundleList[0].m_AssetNames.push_back("cape");
  older.m_AssetBundleList[2].m_Labels = {"tales"};  // a label only story carries
  older.m_LabeledAsset.push_back(LabeledAsset{"tales", {"story"}});
  auto newer = SampleCatalog();
  // "story" is at index 2 both in the asset list and in the entry list, so the same position is
  // erased from each. The items before it stay where they are, which the index 1 used below relies
  // on.
  newer.m_AssetList.erase(newer.m_AssetList.begin() + 2);        // story.txt
  newer.m_AssetBundleList.erase(newer.m_AssetBundleList.begin() + 2);  // story
  newer.m_ManifestCopyList.pop_back();                          // top's copy
  newer.m_ManifestAssetBundleList.pop_back();
  // The asset "ground" keeps its name, so its record by name is simply overwritten, but nothing in
  // the newer catalog writes to the old identifier's key; that one has to be removed on purpose.
  newer.m_AssetList[1].m_GUID = "g-ground-2";  // an asset that stays under a new identifier
  // The index before has its summary of names, one written before the summary carried the label
  // names, or (written by an earlier version still) none.
  enum class Summary { Whole, WithoutLabels, None };
  // Each round starts from a new store, so what one form of the summary leaves behind cannot help
  // the next.
  for (const auto summary : {Summary::Whole, Summary::WithoutLabels, Summary::None}) {
    SCOPED_TRACE(summary == Summary::Whole ? "with the summary" : summary == Summary::None ? "without the summary" : "a summary without labels");
    auto store = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::MemoryKeyValueStore>());
    (void)OnDemandResourceCatalog::CreateFromCatalogData(older, store);
    const auto key = engine::AsBytes(OnDemandResourceCatalog::K_INDEXED_NAMES);
    if (summary == Summary::None) store->Remove(key);
    if (summary == Summary::WithoutLabels) {
      using Lists = std::vector<std::vector<std::string>>;
      // The stored summary is a list of name lists. Four are expected, the last holding the
      // labels, so removing it leaves a summary in the three-list form.
      auto lists = engine::SerialTraits<Lists>::From(engine::BinaryRecordSerializer::Decode(store->Get(key)));
      ASSERT_EQ(lists.size(), 4u);
      lists.pop_back();
      store->Put(key, engine::BinaryRecordSerializer::Encode(engine::SerialTraits<Lists>::To(lists)));
    }
    // Goes into the store that still holds the older index, which is what sets the retiring to
    // work.
    const auto catalog = OnDemandResourceCatalog::CreateFromCatalogData(newer, store);
    EXPECT_EQ(catalog->FindAssetBundleByAssetBundleName("story"), nullptr);
    EXPECT_EQ(catalog->FindAssetByAssetName("story.txt"), nullptr);
    EXPECT_EQ(catalog->FindAssetByAssetGUID("g-story"), nullptr);
    EXPECT_EQ(catalog->FindAssetBundleByAssetName("story.txt"), nullptr);
    EXPECT_EQ(catalog->GetSingleManifestCopy("top"), nullptr);
    EXPECT_EQ(catalog->GetLabeledAsset("tales"), nullptr) << "a label the newer catalog drops goes with its entries";
    // The label that both catalogs have must survive; removing every old label would pass the
    // check before it.
    ASSERT_TRUE(catalog->GetLabeledAsset("chars"));
    // The keys are looked for in the store itself because a null lookup does not prove that a key
    // is gone: an empty value reads as null too, as the end of this test shows.
    for (const char* key : {"Asset_Name2_story", "Asset2_story.txt", "AssetGUID2_g-story", "Manifest_K_top", "Asset2_cape", "AssetGUID2_g-cape",
                            "K_ASSET_LABEL_tales"})
      EXPECT_FALSE(store->HasKey(engine::AsBytes(key))) << key << ": a retired record's key goes";
    // top stays without its cape: the cape is gone by name and identifier.
    EXPECT_EQ(catalog->FindAssetByAssetName("cape"), nullptr);
    EXPECT_EQ(catalog->FindAssetByAssetGUID("g-cape"), nullptr);
    EXPECT_EQ(catalog->FindAssetBundleByAssetName("cape"), nullptr);
    EXPECT_EQ(catalog->FindAssetBundleByAssetName("hero")->m_Name, "top");
    EXPECT_EQ(catalog->FindAssetBundleByAssetGUID("g-ground-2")->m_Name, "base");
    // Checked only in the rounds that had a summary; for an index without one the test makes no
    // statement about the identifier "g-ground".
    if (summary != Summary::None) {
      EXPECT_EQ(catalog->FindAssetByAssetGUID("g-ground"), nullptr) << "the identifier the asset no longer has";
    }
    EXPECT_THAT(catalog->GetAllAssetBundleNames(), ElementsAre("top", "base", "notes"));
    EXPECT_TRUE(catalog->FindAssetBundleByAssetBundleName("notes"));
  }
  // As many entries as before, one of them another: the one it replaced goes; the same names with new
  // hashes: nothing goes, every record is the new one.
  {
    auto store = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::MemoryKeyValueStore>());
    (void)OnDemandResourceCatalog::CreateFromCatalogData(SampleCatalog(), store);
    auto swapped = SampleCatalog();
    // The entry at index 3 and its asset are replaced together, so the numbers of entries and
    // assets stay at four; comparing counts would not reveal that "notes" has to go.
    swapped.m_AssetBundleList[3].m_Name = "notes-2";
    swapped.m_AssetList[3] = testing::Asset("notes-2.txt", "notes-2", "g-notes-2");
    auto catalog = OnDemandResourceCatalog::CreateFromCatalogData(swapped, store);
    EXPECT_EQ(catalog->FindAssetBundleByAssetBundleName("notes"), nullptr);
    EXPECT_EQ(catalog->FindAssetByAssetName("notes.txt"), nullptr);
    EXPECT_EQ(catalog->FindAssetByAssetGUID("g-notes"), nullptr);
    EXPECT_EQ(catalog->FindAssetBundleByAssetName("notes-2.txt")->m_Name, "notes-2");
    auto rehashed = swapped;
    // Only the hashes change, "hash-top" becoming "hash-top-new". Every name is in both catalogs,
    // so the loops below check that each entry carries its new hash and that no asset was retired
    // by mistake.
    for (auto& e : rehashed.m_AssetBundleList) e.m_Hash += "-new";
    catalog = OnDemandResourceCatalog::CreateFromCatalogData(rehashed, store);
    for (const auto& e : rehashed.m_AssetBundleList) EXPECT_EQ(catalog->FindAssetBundleByAssetBundleName(e.m_Name)->m_Hash, e.m_Hash);
    for (const auto& a : rehashed.m_AssetList) EXPECT_TRUE(catalog->FindAssetByAssetGUID(a.m_GUID)) << a.m_GUID;
  }
  // What earlier versions left under a retired key, an empty value, reads as absent.
  auto store = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::MemoryKeyValueStore>());
  const auto catalog = OnDemandResourceCatalog::CreateFromCatalogData(SampleCatalog(), store);
  // The key stays and only its value is emptied, so both the lookup of the asset and the one that
  // goes on from it to the bundle have to take an empty value for no record.
  store->Put(engine::AsBytes("Asset2_hero"), {});
  EXPECT_EQ(catalog->FindAssetByAssetName("hero"), nullptr);
  EXPECT_EQ(catalog->FindAssetBundleByAssetName("hero"), nullptr);
}

TEST(CatalogIndexTest, LabelsAreIndexedByName) {
  // "x" is under both labels and "y" only under "b". The second argument lists the labels asked
  // for, and one match is enough; an empty list matches nothing, and a name under no label, like
  // "z", is simply not found.
  const LabeledAssetIndexer indexer({LabeledAsset{"a", {"x"}}, LabeledAsset{"b", {"x", "y"}}});
  EXPECT_TRUE(indexer.HasAnyLabel("x", {"b"}));
  EXPECT_FALSE(indexer.HasAnyLabel("x", {}));
  EXPECT_FALSE(indexer.HasAnyLabel("z", {"a"}));
  EXPECT_FALSE(indexer.HasAnyLabel("y", {"a"}));
}

}  // namespace
}  // namespace vemlo
