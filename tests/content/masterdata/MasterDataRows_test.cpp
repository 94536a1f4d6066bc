// Storing a data file's rows: the rows table of the store layout, the bad files, a store that
// refuses writes, the final hash only while the catalog lists the file, and splitters.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "content/crypto/BinaryUtil.h"
#include "content/masterdata/MasterDataDefine.h"
#include "content/masterdata/MasterDataInflateBudget.h"
#include "content/masterdata/MasterDataRows.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/masterdata/MasterDataUtil.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "content/store/LocatorStringPairList.h"
#include "engine/crypto/Compression.h"
#include "engine/crypto/CryptoError.h"
#include "content/masterdata/MasterDataTestFiles.h"

namespace vemlo {
namespace {

using testing::EncryptText;
using testing::RefusingLocator;

class MasterDataRowsTest : public ::testing::Test {
 protected:
  MasterDataRowsTest() {
    job = testing::SystemJob(store);
    job.entry = {"h1", "A", "", 0};
    job.name = "A-h1.enc";
    job.dataKey = MasterDataUtil::PasswordMakeLogic("k1", "k2", "k3");
    job.maxInflated = 1 << 20;
    ListInCatalog(job.entry);
  }
  void ListInCatalog(const MasterDataManifestEntry& entry) {
    MasterDataManifestFile catalog;
    catalog.Files.push_back(entry);
    KeyValueLocatorUtil::PutAny(*store, MasterDataSystem::STORE_CATALOG_KEY, catalog);
  }
  // Stores `text` as the data file of the job's entry.
  bool Store(const std::string& text) {
    job.entry.C = testing::CrcOfBody(text);
    return MasterDataRows::StoreFile(job, EncryptText(text, job.name, job.dataKey));
  }
  std::string Get(const std::string& key) { return KeyValueLocatorUtil::GetString(*store, key); }
  std::vector<StringPair> List() {
    LocatorStringPairList list(store, "_NAMESAPCE__A");
    std::vector<StringPair> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.GetAt(i));
    return out;
  }
  std::string Failure(const std::string& text) {
    try {
      Store(text);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "stored";
  }

  std::shared_ptr<RefusingLocator> store = std::make_shared<RefusingLocator>();
  MasterDataRowJob job;
};

TEST_F(MasterDataRowsTest, RowsBecomeEntriesAListAndTheHashes) {
  EXPECT_TRUE(Store("A.x,1,2\ny,3\nA.c,a\r\nA.e,"));
  EXPECT_EQ(Get("_ENTRY__A.x"), "1,2");
  EXPECT_EQ(Get("_ENTRY__y"), "3") << "rows may name keys outside their namespace";
  EXPECT_EQ(Get("_ENTRY__A.c"), "a\r") << "a carriage return stays in the row";
  EXPECT_TRUE(KeyValueLocatorUtil::HasKey(*store, "_ENTRY__A.e"));
  EXPECT_EQ(Get("_ENTRY__A.e"), "");
  EXPECT_EQ(List(), (std::vector<StringPair>{{"x", "1,2"}, {"", "3"}, {"c", "a\r"}, {"e", ""}}));
  EXPECT_EQ(Get("_NAMESAPCE__A"), "h1");
  EXPECT_EQ(Get("_HASH__A"), "h1");
}

TEST_F(MasterDataRowsTest, BytesThatAreNotUtf8ReadTheSameInTheEntryAndTheList) {
  // A lone continuation byte, a cut sequence at a row's end and a surrogate: each becomes U+FFFD,
  // in the entry as in the list item; valid text and a byte-order mark stay as they are.
  EXPECT_TRUE(Store("\xEF\xBB\xBF" "A.bom,1\nA.x,a\x80z\nA.y,\xE3\x81\nA.z,\xED\xA0\x80!\nA.ok,\xE3\x81\x82"));
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(Get("_ENTRY__A.x"), "a" + fffd + "z");
  EXPECT_EQ(Get("_ENTRY__A.y"), fffd);
  EXPECT_EQ(Get("_ENTRY__A.z"), fffd + fffd + fffd + "!");
  EXPECT_EQ(Get("_ENTRY__A.ok"), "\xE3\x81\x82");
  EXPECT_EQ(Get("_ENTRY__\xEF\xBB\xBF" "A.bom"), "1") << "the client stores the row key as the file has it";
  EXPECT_EQ(List(), (std::vector<StringPair>{{"bom", "1"}, {"x", "a" + fffd + "z"}, {"y", fffd}, {"z", fffd + fffd + fffd + "!"}, {"ok", "\xE3\x81\x82"}}));
}

TEST_F(MasterDataRowsTest, RowsThatSpanInflatePiecesAreStoredWhole) {
  // Rows split from each inflated piece as it comes: one row longer than a piece, rows cut at a
  // piece's end, a line feed as a piece's last byte, multi-byte characters cut between pieces.
  const std::size_t piece = engine::kInflatePiece;
  std::vector<std::string> values;
  std::string text;
  const auto add = [&](std::string value) {
    if (!text.empty()) text += '\n';
    text += "A.r" + std::to_string(values.size()) + "," + value;
    values.push_back(std::move(value));
  };
  add(std::string(piece + 100, 'x'));
  while (text.size() < 2 * piece - 2000) add(std::string(997, 'y'));
  add(std::string(2 * piece - text.size() - 6 - std::to_string(values.size()).size(), 'z'));  // the next line feed ends piece 2
  ASSERT_EQ(text.size() + 1, 2 * piece);
  std::string kana;
  for (int i = 0; i < 100; ++i) kana += "\xE3\x81\x82\xE3\x81\x84";
  while (text.size() < 3 * piece + 50) add(kana.substr(0, 3 * (1 + values.size() % 199)));
  job.maxInflated = text.size();
  ASSERT_TRUE(Store(text));
  const auto list = List();
  ASSERT_EQ(list.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(Get("_ENTRY__A.r" + std::to_string(i)), values[i]) << i;
    ASSERT_EQ(list[i], StringPair("r" + std::to_string(i), values[i])) << i;
  }
  job.maxInflated = text.size() + 1;
  EXPECT_EQ(Failure(text + "\n"), "Entry Parse error") << "a final line feed is an empty last row, across pieces too";
  job.maxInflated = text.size() - 1;
  EXPECT_THROW(Store(text), MasterDataRefusedError) << "one byte past the cap";
}

TEST_F(MasterDataRowsTest, RowsAreMendedAsTheWholeRowWouldBeWhereverThePiecesCutThem) {
  // Random rows of bytes around every edge of UTF-8 (lead bytes and their second-byte ranges,
  // stray continuation bytes, bytes that never start a sequence), with commas, quotes and control
  // characters, over several inflate pieces: each row's entry and list item are the row as
  // BinaryUtil::StringifyUTF8 mends it whole, split at its first comma.
  const std::string palette = "ab,\"\\\t\x01\r\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC2\xDF\xE0\xE3\xED\xEF\xF0\xF4\xF5\xFF";
  std::mt19937 random(38);
  std::vector<std::string> rows;
  std::string text;
  while (text.size() < 3 * engine::kInflatePiece + 1000) {
    std::string row = "A.r" + std::to_string(rows.size()) + "_";
    const auto length = std::uniform_int_distribution<std::size_t>(0, rows.size() % 50 == 0 ? 4000 : 60)(random);
    for (std::size_t i = 0; i < length; ++i) row += palette[std::uniform_int_distribution<std::size_t>(0, palette.size() - 1)(random)];
    if (!text.empty()) text += '\n';
    text += row;
    rows.push_back(std::move(row));
  }
  job.maxInflated = text.size();
  ASSERT_TRUE(Store(text));
  const auto list = List();
  ASSERT_EQ(list.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto mended = BinaryUtil::StringifyUTF8(engine::AsBytes(rows[i]));
    const auto pair = MasterDataUtil::Split2(mended, ',');
    ASSERT_EQ(Get("_ENTRY__" + pair.Key), pair.Value) << i;
    ASSERT_EQ(list[i], StringPair(MasterDataUtil::Split2(pair.Key, '.').Value, pair.Value)) << i;
  }
}

TEST_F(MasterDataRowsTest, ANewFileRemovesTheRowsOfThePreviousOneThatItLacks) {
  ASSERT_TRUE(Store("A.x,1\nA.y,2\nz,3\nB.w,4"));
  EXPECT_EQ(Get("_ROWKEYS__A"), "A.x\nA.y\nB.w\nz") << "every entry key the file wrote, sorted";
  job.entry.H = "h2";
  ListInCatalog(job.entry);
  ASSERT_TRUE(Store("A.x,10\nB.w,40"));
  EXPECT_EQ(Get("_ENTRY__A.x"), "10");
  EXPECT_EQ(Get("_ENTRY__B.w"), "40");
  for (const char* gone : {"_ENTRY__A.y", "_ENTRY__z"}) EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, gone)) << gone;
  EXPECT_EQ(List(), (std::vector<StringPair>{{"x", "10"}, {"w", "40"}}));
  EXPECT_EQ(Get("_ROWKEYS__A"), "A.x\nB.w");
  job.entry.H = "h3";
  ListInCatalog(job.entry);
  ASSERT_TRUE(Store(""));
  EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, "_ENTRY__A.x")) << "a file without rows removes them all";
  EXPECT_TRUE(KeyValueLocatorUtil::HasKey(*store, "_ROWKEYS__A"));
}

TEST_F(MasterDataRowsTest, AFileWithTheKeysOfThePreviousOneLeavesItsRecordAlone) {
  ASSERT_TRUE(Store("A.x,1\nA.y,2\nA.x,3"));
  ASSERT_EQ(Get("_ROWKEYS__A"), "A.x\nA.y");
  // The same keys in another order, one of them twice: the values change, the record is not
  // written again (a store that refuses it does not notice).
  store->refused = "_ROWKEYS__";
  job.entry.H = "h2";
  ListInCatalog(job.entry);
  ASSERT_TRUE(Store("A.y,20\nA.x,10\nA.y,21"));
  EXPECT_EQ(Get("_ENTRY__A.x"), "10");
  EXPECT_EQ(Get("_ENTRY__A.y"), "21") << "the last row of a key wins";
  EXPECT_EQ(Get("_HASH__A"), "h2");
  // Other keys (a subset, a superset, one that is two joined, a longer or shorter last key): each
  // writes the record.
  for (const char* text : {"A.x,1", "A.x,1\nA.y,2\nA.z,3", "A.xA.y,1", "A.x,1\nA.yz,2", "A.x,1\nA.,2"}) {
    job.entry.H = std::string("h-") + text;
    ListInCatalog(job.entry);
    EXPECT_EQ(Failure(text), "LDB error") << text;
  }
  store->refused.clear();
  job.entry.H = "h3";
  ListInCatalog(job.entry);
  ASSERT_TRUE(Store("A.x,5"));
  EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, "_ENTRY__A.y"));
  EXPECT_EQ(Get("_ROWKEYS__A"), "A.x");
}

TEST_F(MasterDataRowsTest, ANamespaceStoredWithoutTheRecordIsKnownByItsList) {
  // As an earlier version left it: entries and the list, no record of the keys.
  ASSERT_TRUE(Store("A.x,1\nA.y,2\nq,3"));
  KeyValueLocatorUtil::Remove(*store, "_ROWKEYS__A");
  job.entry.H = "h2";
  ListInCatalog(job.entry);
  ASSERT_TRUE(Store("A.x,10"));
  EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, "_ENTRY__A.y")) << "A.y is named by the list";
  EXPECT_EQ(Get("_ENTRY__q"), "3") << "a row outside the namespace's own keys is not known from the list";
  EXPECT_EQ(Get("_ROWKEYS__A"), "A.x");
}

TEST_F(MasterDataRowsTest, AnEmptyTextIsANamespaceWithoutRows) {
  EXPECT_TRUE(Store(""));
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(Get("_HASH__A"), "h1");
}

TEST_F(MasterDataRowsTest, ARowWithoutKeyFailsAndTheHashKeyKeepsItsValue) {
  KeyValueLocatorUtil::Put(*store, "_HASH__A", MasterDataSystem::STORE_UPDATE_NEED);
  for (const char* text : {"A.x,1\n", "A.x,1\n\nA.y,2", ",v", "A.x,1\n,2"}) {
    EXPECT_EQ(Failure(text), "Entry Parse error") << text;
    EXPECT_EQ(Get("_HASH__A"), MasterDataSystem::STORE_UPDATE_NEED) << text;
  }
}

TEST_F(MasterDataRowsTest, BadFilesFailClearly) {
  const std::string text = "A.x,1";
  job.entry.C = testing::CrcOfBody(text) ^ 1;
  try {
    MasterDataRows::StoreFile(job, EncryptText(text, job.name, job.dataKey));
    FAIL();
  } catch (const MasterDataError& e) {
    EXPECT_STREQ(e.what(), "checksum is not correct");
  }
  job.entry.C = testing::CrcOfBody(text);
  // A wrong iv only changes the first block, which is dropped: the name is no integrity check.
  EXPECT_TRUE(MasterDataRows::StoreFile(job, EncryptText(text, "other-h1.enc", job.dataKey)));
  store->Reset();
  ListInCatalog(job.entry);
  auto wrongKey = job.dataKey;
  wrongKey[0] ^= 1;
  EXPECT_THROW(MasterDataRows::StoreFile(job, EncryptText(text, job.name, wrongKey)), engine::CryptoError);
  // A body cut short, with the CRC of what was served: the stream ends early.
  auto body = engine::RawDeflate(engine::AsBytes(std::string(5000, 'x') + "\nA.y,2"));
  body.resize(body.size() / 2);
  job.entry.C = SecurityHashCrc32::Update(0xFFFFFFFFu, body);
  EXPECT_THROW(MasterDataRows::StoreFile(job, testing::EncryptBody(body, job.name, job.dataKey)), engine::CompressionError);
  // A body that inflates past the cap.
  job.maxInflated = 100;
  EXPECT_THROW(Store("A.x," + std::string(200, 'v')), engine::CompressionError);
  EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, "_HASH__A"));
}

TEST_F(MasterDataRowsTest, AStoreThatRefusesAWriteIsAnLdbError) {
  for (const char* refused : {"_ENTRY__", "_NAMESAPCE__A_index_", "_NAMESAPCE__A", "_ROWKEYS__A", "_HASH__A"}) {
    store->Reset();
    ListInCatalog(job.entry);
    store->refused = refused;
    EXPECT_EQ(Failure("A.x,1\nA.y,2"), "LDB error") << refused;
    store->refused.clear();
    EXPECT_NE(Get("_HASH__A"), "h1") << refused;
  }
}

TEST_F(MasterDataRowsTest, AFileTheCatalogNoLongerListsWritesNothing) {
  ListInCatalog({"h2", "A", "", 0});
  KeyValueLocatorUtil::Put(*store, "_HASH__A", MasterDataSystem::STORE_UPDATE_NEED);
  KeyValueLocatorUtil::Put(*store, "_ENTRY__A.x", "newer");
  EXPECT_FALSE(Store("A.x,old"));
  EXPECT_EQ(Get("_HASH__A"), MasterDataSystem::STORE_UPDATE_NEED) << "the newer catalog's marker stays";
  EXPECT_EQ(Get("_ENTRY__A.x"), "newer") << "an old file's rows never land over newer ones";
  EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, "_NAMESAPCE__A"));
  job.entry.PX = "_p";
  ListInCatalog(job.entry);
  EXPECT_TRUE(Store("A.x,new"));
  EXPECT_EQ(Get("_HASH__A_p"), "h1");
}

// Keeps each row under its key and a second copy with a suffix, in two lists.
class TwoListSplitter final : public ICustomMasterDataSplitter {
 public:
  bool IsUse(const std::string& ns) override { return ns == "A"; }
  std::vector<std::shared_ptr<LocatorStringPairList>> SplitTable(std::shared_ptr<IKeyValueLocator> store, const std::string& prefix,
                                                               const std::string& ns) override {
    return {std::make_shared<LocatorStringPairList>(store, prefix + ns + "_one"), std::make_shared<LocatorStringPairList>(store, prefix + ns + "_two")};
  }
  std::vector<StringPair> SplitBeforeStore(StringPair& pair) override { return {pair, {pair.Key + "_copy", pair.Value}}; }
  std::shared_ptr<LocatorStringPairList> ReadTable(std::shared_ptr<IKeyValueLocator> store, const std::string& prefix,
                                                   const std::string& ns) override {
    return std::make_shared<LocatorStringPairList>(store, prefix + ns + "_two");
  }
  std::string ReadKey(const std::string& key) override { return key; }
};

TEST_F(MasterDataRowsTest, SplittersStoreTheirPartsBeforeTheStandardLayout) {
  job.splitters.push_back(std::make_shared<TwoListSplitter>());
  EXPECT_TRUE(Store("A.x,1"));
  EXPECT_EQ(Get("_ENTRY__A.x_copy"), "1");
  LocatorStringPairList two(store, "_NAMESAPCE__A_two");
  ASSERT_EQ(two.Count(), 1);
  EXPECT_EQ(two.GetAt(0), StringPair("A.x_copy", "1"));
  EXPECT_EQ(List(), (std::vector<StringPair>{{"x", "1"}}));
  // The parts are the file's entries too: a later file without the row removes them.
  job.entry.H = "h2";
  ListInCatalog(job.entry);
  EXPECT_TRUE(Store("A.y,2"));
  EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, "_ENTRY__A.x_copy"));
  EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, "_ENTRY__A.x"));
  EXPECT_EQ(Get("_ENTRY__A.y_copy"), "2");
}

}  // namespace
}  // namespace vemlo
