/*
 * Checks a list that lives in a key-value store under a prefix: item i is kept under "L_index_i"
 * and the count under "L_length" as four little-endian bytes. The tests drive the list over a
 * recording store and compare its journal of "key=hex" writes, so both the content and the order
 * of writes are fixed. The central rule is that an item is stored before the count that covers it,
 * which keeps a failed write from leaving a counted item without an entry. Each list object caches
 * its count, so a second object over the same prefix is used to see what was really stored.
 */
#include "content/store/KeyValueLocatorList.h"

#include <gtest/gtest.h>

#include "content/store/LocatorStringPairList.h"
#include "content/store/RecordingLocator.h"

namespace vemlo {
namespace {

using testing::RecordingLocator;

// GoogleTest builds a new fixture for each test, so entries, journal and refused keys do not carry
// over. Lists made within one test share this store.
class KeyValueLocatorListTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingLocator> store = std::make_shared<RecordingLocator>();

  // A list "L" holding the given items, with the journal cleared afterwards.
  std::unique_ptr<KeyValueLocatorStringList> ListOf(std::initializer_list<const char*> items) {
    auto list = std::make_unique<KeyValueLocatorStringList>(store, "L");
    for (const char* item : items) list->Add(item);
    store->writes.clear();
    return list;
  }
  // Gives text in the form the journal uses, so "b" becomes "62".
  static std::string HexOf(std::string_view text) { return engine::testing::Hex(engine::AsBytes(text)); }
};

TEST_F(KeyValueLocatorListTest, ANewPrefixReadsAsEmptyWithoutAWriteAndAddStoresTheItemBeforeItsCount) {
  KeyValueLocatorStringList list(store, "L");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.IndexOf("a"), -1);
  EXPECT_TRUE(store->writes.empty());  // reading a list writes nothing
  list.Add("a");
  // The item must come first: if its write failed after the count was stored, the list would claim
  // an entry that does not exist.
  EXPECT_EQ(store->writes, (std::vector<std::string>{"L_index_0=61", "L_length=01000000"}));
  store->writes.clear();
  KeyValueLocatorStringList cleared(store, "C");
  cleared.Clear();  // a change: the count is written
  EXPECT_EQ(store->writes, std::vector<std::string>{"C_length=00000000"});
}

// A bulk append stores each item as Add does, and its count once.
TEST_F(KeyValueLocatorListTest, ABulkAppendWritesTheCountOnceAtFinish) {
  auto list = ListOf({"a"});
  {
    auto append = list->AppendMany();
    EXPECT_TRUE(append.Add("b"));
    // The store turns down this key but still journals the attempt, which is why L_index_2 appears
    // twice in the expected writes below.
    store->refused_keys.insert("L_index_2");
    EXPECT_FALSE(append.Add("refused"));  // not counted; the next item takes its index
    store->refused_keys.clear();
    EXPECT_TRUE(append.Add("c"));
    // The count already includes the appended items (a, b and c) although L_length in the store
    // still says 1 until Finish.
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ((*list)[2], "c");
    append.Finish();
    // Finish ends the append for good: a later Add or a second Finish raises instead of writing.
    EXPECT_THROW(append.Add("d"), engine::InvalidOperationError);
    EXPECT_THROW(append.Finish(), engine::InvalidOperationError);
  }
  EXPECT_EQ(store->writes, (std::vector<std::string>{"L_index_1=62", "L_index_2=72656675736564", "L_index_2=63", "L_length=03000000"}));
  EXPECT_EQ(KeyValueLocatorStringList(store, "L").Count(), 3);

  store->writes.clear();
  list->AppendMany().Finish();  // nothing appended: nothing written
  EXPECT_TRUE(store->writes.empty());
}

TEST_F(KeyValueLocatorListTest, ABulkAppendDroppedWithoutFinishLeavesTheCountAsItWas) {
  auto list = ListOf({"a", "b"});
  {
    auto append = list->AppendMany();
    append.Add("c");
    append.Add("d");
  }
  // Both appended items reached the store, but dropping the append without Finish takes the cached
  // count back from 4 to 2.
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(store->Stored("L_length"), "02000000");
  EXPECT_EQ(KeyValueLocatorStringList(store, "L").Count(), 2);
  list->Add("e");  // over the uncounted item
  EXPECT_EQ((*list)[2], "e");
}

TEST_F(KeyValueLocatorListTest, AnExistingListIsReadBackByANewObject) {
  // The returned list is destroyed at once, so only the store carries the three items over to the
  // next object.
  ListOf({"a", "b", "c"});
  KeyValueLocatorStringList again(store, "L");
  EXPECT_TRUE(store->writes.empty());  // an existing count is read, not rewritten
  EXPECT_EQ(again.Count(), 3);
  EXPECT_EQ(again[2], "c");
  for (int i = 0; i < 12; ++i) again.Add("x");
  // Three items and twelve more make fifteen, so the last one has index 14.
  EXPECT_EQ(store->Stored("L_index_14"), "78");  // decimal indexes without padding
}

TEST_F(KeyValueLocatorListTest, RemoveAtShiftsLaterItemsAndLeavesTheOldLastEntry) {
  auto list = ListOf({"a", "b", "c"});
  list->RemoveAt(0);
  // The items move down first and the count shrinks last. If the shift were interrupted, the
  // stored count of 3 would still cover only entries that exist.
  EXPECT_EQ(store->writes, (std::vector<std::string>{"L_index_0=62", "L_index_1=63", "L_length=02000000"}));
  EXPECT_EQ(store->Stored("L_index_2"), "63");  // never read again
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ((*list)[1], "c");
}

TEST_F(KeyValueLocatorListTest, RemoveContainsIndexOfAndInsert) {
  auto list = ListOf({"a", "b", "a"});
  EXPECT_TRUE(list->Contains("a"));
  EXPECT_EQ(list->IndexOf("a"), 0);  // the first equal one
  EXPECT_EQ(list->IndexOf("z"), -1);
  EXPECT_FALSE(list->Remove("z"));
  EXPECT_TRUE(store->writes.empty());  // a failed remove writes nothing
  // Removes only the first equal item, the one at index 0, which leaves b and the second a.
  EXPECT_TRUE(list->Remove("a"));
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ((*list)[0], "b");
  list->Insert(0, "x");  // replaces; the count stays
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ((*list)[0], "x");
}

TEST_F(KeyValueLocatorListTest, OutOfRangeIndexesRaiseAndWriteNothing) {
  auto list = ListOf({"a", "b"});
  // With two items the valid indexes are 0 and 1. Count itself is refused even for Insert, which
  // therefore cannot be used to append.
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"get -1", [&] { (void)(*list)[-1]; }},
      {"get Count", [&] { (void)(*list)[2]; }},
      {"set Count", [&] { list->SetAt(2, "x"); }},
      {"insert Count", [&] { list->Insert(2, "x"); }},
      {"removeAt Count", [&] { list->RemoveAt(2); }},
      {"removeAt -1", [&] { list->RemoveAt(-1); }},
  };
  for (const auto& c : cases) EXPECT_THROW(c.call(), engine::ArgumentOutOfRangeError) << c.name;
  EXPECT_TRUE(store->writes.empty());
  EXPECT_EQ(list->Count(), 2);
}

TEST_F(KeyValueLocatorListTest, ClearKeepsItemsAndALaterAddOverwritesTheFirst) {
  auto list = ListOf({"a", "b"});
  // Only the count is written. The old entries stay in the store, out of reach until later adds
  // overwrite them one by one.
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  list->Add("z");
  EXPECT_EQ(store->writes, (std::vector<std::string>{"L_length=00000000", "L_index_0=7a", "L_length=01000000"}));
  EXPECT_EQ(store->Stored("L_index_1"), HexOf("b"));
}

TEST_F(KeyValueLocatorListTest, CopyToAndTheEnumerator) {
  auto list = ListOf({"a", "b", "c"});
  std::vector<std::string> into(5, "-");
  list->CopyTo(into, 1);
  EXPECT_EQ(into, (std::vector<std::string>{"-", "a", "b", "c", "-"}));
  std::vector<std::string> small(3, "-");
  // From index 1 there is room for two of the three items. The error comes when c finds no slot,
  // so a caller who catches it has a partly filled array.
  EXPECT_THROW(list->CopyTo(small, 1), engine::ArgumentOutOfRangeError);
  EXPECT_EQ(small, (std::vector<std::string>{"-", "a", "b"}));  // copied up to the array's end

  // The enumerator starts before the first item and Reset takes it back there, so MoveNext must
  // succeed before Current may be read.
  auto e = list->GetEnumerator();
  EXPECT_THROW((void)e.Current(), engine::ArgumentOutOfRangeError);  // before the first MoveNext
  std::vector<std::string> seen;
  while (e.MoveNext()) seen.push_back(e.Current());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_THROW((void)e.Current(), engine::ArgumentOutOfRangeError);  // after the end
  e.Reset();
  EXPECT_TRUE(e.MoveNext());
  EXPECT_EQ(e.Current(), "a");
}

TEST_F(KeyValueLocatorListTest, TwoObjectsOverOnePrefixKeepTheirOwnCounts) {
  auto first = ListOf({"a"});
  KeyValueLocatorStringList second(store, "L");
  // The new item goes to L_index_1. An Add through the first object, which still counts 1, would
  // go to that same index and overwrite it.
  second.Add("b");
  EXPECT_EQ(first->Count(), 1);  // the count is cached, read once
  EXPECT_EQ(second.Count(), 2);
}

TEST_F(KeyValueLocatorListTest, StringPairItemsAreStoredAsJson) {
  LocatorStringPairList pairs(store, "P");
  pairs.Add(StringPair("k", "v"));
  pairs.Add(StringPair("k2", "v2"));
  EXPECT_EQ(store->Stored("P_index_0"), HexOf(R"({"Key":"k","Value":"v"})"));
  EXPECT_EQ(pairs[1], StringPair("k2", "v2"));
  EXPECT_EQ(pairs.IndexOf(StringPair("k2", "v2")), 1);
  EXPECT_EQ(pairs.IndexOf(StringPair("k2", "v")), -1);  // both fields must match
}

// A text list whose item codec raises for the item "bad", as an encoder would for data it cannot
// write.
class PickyList final : public KeyValueLocatorList<std::string> {
 public:
  using KeyValueLocatorList::KeyValueLocatorList;

 protected:
  // Get and Put are the hooks by which the list reads and stores one item under a key it has built
  // itself. Locator() gives them the store.
  std::string Get(const std::string& key) override { return KeyValueLocatorUtil::GetString(Locator(), key); }
  bool Put(const std::string& key, const std::string& item) override {
    if (item == "bad") throw engine::FormatError("PickyList: cannot encode the item");
    // The store's answer must be passed on, because false is what tells Add not to raise the
    // count.
    return KeyValueLocatorUtil::Put(Locator(), key, std::string_view(item));
  }
};

TEST_F(KeyValueLocatorListTest, AnItemThatIsNotStoredLeavesTheCountAsItWas) {
  PickyList list(store, "L");
  list.Add("a");
  // The codec raises before anything is written, and the exception passes through Add with the
  // count still at 1.
  EXPECT_THROW(list.Add("bad"), engine::FormatError);
  store->refused_keys.insert("L_index_1");
  // Here the store refuses instead of the codec. Add does not raise, and the count again stays at
  // 1.
  list.Add("refused");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(store->Stored("L_length"), "01000000");
  PickyList again(store, "L");  // the stored list is whole: every counted item is there
  EXPECT_EQ(again.Count(), 1);
  EXPECT_EQ(again[0], "a");
}

TEST_F(KeyValueLocatorListTest, ARecordWithTextThatIsNotUtf8IsStoredWholeWithReplacementCharacters) {
  LocatorStringPairList pairs(store, "P");
  // The byte FF cannot occur in UTF-8, and C3 opens a two-byte character that has no second byte
  // here. Each is replaced by U+FFFD, whose bytes are EF BF BD, so the pair read back differs from
  // the one added.
  pairs.Add(StringPair("k\xFF", "v\xC3"));
  EXPECT_EQ(pairs.Count(), 1);
  EXPECT_EQ(store->writes.back(), "P_length=01000000");  // the count came after the item
  EXPECT_EQ(pairs[0], StringPair("k\xEF\xBF\xBD", "v\xEF\xBF\xBD"));
}

// Stored counts that cannot be right are refused before anything is written or walked.
TEST_F(KeyValueLocatorListTest, ImpossibleStoredCountsAreFormatErrorsAndNothingIsWritten) {
  // The counts are int32 values with the lowest byte first: e8030000 is 0x3E8, which is 1000, and
  // 00000080 is -2147483648.
  const struct {
    const char* name;
    const char* count;
  } cases[] = {
      {"the largest count, with no such item", "ffffff7f"},
      {"minus one", "ffffffff"},
      {"the smallest count", "00000080"},
      {"1000 over three items", "e8030000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the backing store, so each case begins with exactly three items and its own count.
    store->store.Reset();
    store->writes.clear();
    for (int i = 0; i < 3; ++i) KeyValueLocatorUtil::Put(*store, "L_index_" + std::to_string(i), "x");
    KeyValueLocatorUtil::Put(*store, "L_length", engine::testing::FromHex(c.count));
    store->writes.clear();
    store->reads = 0;
    EXPECT_THROW(KeyValueLocatorStringList(store, "L"), engine::FormatError);
    EXPECT_TRUE(store->writes.empty());
    // At most one read is allowed, so a huge count must be judged without walking its items.
    EXPECT_LE(store->reads, 1);
  }
  KeyValueLocatorUtil::Put(*store, "L_length", engine::testing::FromHex("03000000"));
  EXPECT_EQ(KeyValueLocatorStringList(store, "L").Count(), 3);  // a count that fits its items
}

TEST_F(KeyValueLocatorListTest, AFullListRefusesAddWithoutWriting) {
  KeyValueLocatorUtil::Put(*store, "L_length", engine::testing::FromHex("ffffff7f"));
  // Only the last item exists, at index 2147483646. That is enough for the constructor to accept
  // the count, which makes a full list cheap to set up.
  KeyValueLocatorUtil::Put(*store, "L_index_2147483646", "last");
  KeyValueLocatorStringList list(store, "L");
  ASSERT_EQ(list.Count(), std::numeric_limits<std::int32_t>::max());
  store->writes.clear();
  // One more item would take the count past the int32 range. The check has to come before the item
  // is written, or an uncounted entry would be left behind.
  EXPECT_THROW(list.Add("x"), OverflowError);
  EXPECT_TRUE(store->writes.empty());
  EXPECT_EQ(list.Count(), std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace vemlo
