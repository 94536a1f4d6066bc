/*
 * Checks a dictionary of limited capacity that keeps its entries in order of use and drops the one
 * unused for longest when an add finds it full. Reads by index or TryGetValue move an entry to the
 * recent end, while the Contains calls leave the order alone. That order is part of the state: it
 * takes part in equality and survives the binary round trip.
 */
#include "content/store/LRUDictionary.h"

#include <gtest/gtest.h>

namespace vemlo {
namespace {

using Dict = LRUDictionary<std::string, std::int32_t>;

// Lists the keys from the least to the most recently used, so the first one is next to be evicted.
std::vector<std::string> Order(const Dict& d) { return d.Keys(); }

TEST(LRUDictionaryTest, EvictsTheLeastRecentlyUsed) {
  Dict d(2);
  d.Add("a", 1);
  d.Add("b", 2);
  EXPECT_EQ(d["a"], 1);  // a becomes the most recently used
  d.Add("c", 3);
  EXPECT_FALSE(d.ContainsKey("b"));
  EXPECT_EQ(Order(d), (std::vector<std::string>{"a", "c"}));
  std::int32_t value = 0;
  EXPECT_TRUE(d.TryGetValue("a", value));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(Order(d), (std::vector<std::string>{"c", "a"}));
  // A miss also resets the output to the default, so the 1 from the earlier hit does not linger.
  EXPECT_FALSE(d.TryGetValue("zz", value));
  EXPECT_EQ(value, 0);
}

TEST(LRUDictionaryTest, AddingAPresentKeyWhenFullEvictsFirstAndKeepsTheOldValue) {
  Dict d(2);
  d.Add("a", 1);
  d.Add("b", 2);
  // Room is made before the key is looked up, so a is evicted although b needs no new slot. The
  // value 20 is then ignored.
  d.Add("b", 20);
  EXPECT_EQ(d.Count(), 1);  // a went first, then b moved to the end
  EXPECT_EQ(d["b"], 2);

  Dict roomy(3);
  roomy.Add("a", 1);
  roomy.Add("b", 2);
  roomy.Set("a", 10);  // not full: only marks a as most recently used
  EXPECT_EQ(Order(roomy), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(roomy["a"], 1);
}

TEST(LRUDictionaryTest, ReadingWithoutSideEffectsAndMissingKeys) {
  Dict d(3);
  d.Add({"a", 1});
  d.Add({"b", 2});
  EXPECT_EQ(d["missing"], 0);  // the default value, and nothing added
  EXPECT_EQ(d.Count(), 2);
  EXPECT_TRUE(d.ContainsKey("a"));
  EXPECT_TRUE(d.Contains({"a", 999}));  // the value is not compared
  EXPECT_EQ(Order(d), (std::vector<std::string>{"a", "b"}));  // and the order stays
  EXPECT_EQ(d.Values(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(d.GetList(), (std::vector<Dict::Pair>{{"a", 1}, {"b", 2}}));
}

TEST(LRUDictionaryTest, ReadOnlyIgnoresAddsButClearsAndRemoves) {
  Dict d(3);
  d.Add("a", 1);
  d.Add("b", 2);
  d.SetReadOnly(true);
  EXPECT_TRUE(d.IsReadOnly());
  // The add is dropped without an error, so the caller gets no sign that c was not stored.
  d.Add("c", 3);
  EXPECT_FALSE(d.ContainsKey("c"));
  EXPECT_TRUE(d.Remove("a"));
  EXPECT_FALSE(d.Remove("a"));
  d.Clear();
  EXPECT_EQ(d.Count(), 0);
  EXPECT_THROW(d.Remove(Dict::Pair{"b", 2}), engine::NotSupportedError);
}

TEST(LRUDictionaryTest, CapacityLimits) {
  Dict zero(0);
  // An empty dictionary of capacity 0 has nothing to evict, so the add raises.
  EXPECT_THROW(zero.Add("a", 1), engine::InvalidOperationError);
  Dict d(3);
  d.Add("a", 1);
  d.Add("b", 2);
  d.Add("c", 3);
  d.SetCapacity(1);  // removes nothing at once
  EXPECT_EQ(d.Count(), 3);
  // a is evicted and d takes its place, so the count stays at 3. Adding alone does not bring it
  // down to the new capacity of 1.
  d.Add("d", 4);  // each add removes one
  EXPECT_EQ(Order(d), (std::vector<std::string>{"b", "c", "d"}));
}

TEST(LRUDictionaryTest, CopyToCopiesAndEquality) {
  Dict d(4);
  d.Add("a", 1);
  d.Add("b", 2);
  std::vector<Dict::Pair> into(3);
  d.CopyTo(into, 1);
  EXPECT_EQ(into[1], (Dict::Pair{"a", 1}));
  EXPECT_EQ(into[2], (Dict::Pair{"b", 2}));
  // From index 2 there is one slot for two pairs.
  EXPECT_THROW(d.CopyTo(into, 2), engine::ArgumentOutOfRangeError);

  // If the copied index still pointed into the source's list, using the copy would disturb d.
  Dict copy = d;  // a copy has its own index into its own list
  copy.Add("c", 3);
  EXPECT_EQ(d.Count(), 2);
  EXPECT_EQ(copy["a"], 1);
  EXPECT_FALSE(copy == d);
  Dict same(4);
  same.Add("a", 1);
  same.Add("b", 2);
  EXPECT_TRUE(same == d);
  (void)same["a"];  // same entries in another use order
  EXPECT_FALSE(same == d);
}

TEST(LRUDictionaryTest, BinaryRoundTripKeepsCapacityFlagAndUseOrder) {
  for (const bool read_only : {false, true}) {
    Dict d(5);
    d.Add("x", -1);
    d.Add("y", 2);
    d.Add("z", 3);
    (void)d["x"];
    d.SetReadOnly(read_only);
    const auto bytes = d.ToBinary();
    EXPECT_EQ(d.GetBinarySize(), static_cast<std::int32_t>(bytes.size()));
    // Starts with capacity 1, so being equal to d afterwards shows that the capacity of 5 came
    // from the bytes.
    Dict back(1);
    back.FromBinary(bytes);
    EXPECT_TRUE(back == d) << read_only;
    // The read of x before saving moved it behind y and z.
    EXPECT_EQ(Order(back), (std::vector<std::string>{"y", "z", "x"}));
    EXPECT_EQ(back.IsReadOnly(), read_only);
    // The flag has to be lifted first, or the add below would be ignored in the read-only round.
    back.SetReadOnly(false);
    back.Add("w", 4);  // the rebuilt index works
    EXPECT_EQ(back["w"], 4);
  }
}

TEST(LRUDictionaryTest, FromBinaryRefusesOtherBytes) {
  Dict d(2);
  d.Add("a", 1);
  LRUDictionary<std::string, std::string> other(2);
  EXPECT_THROW(other.FromBinary(d.ToBinary()), engine::SerializationError);  // another V
  EXPECT_THROW(d.FromBinary(engine::Bytes{1, 2, 3}), engine::SerializationError);
  // The bytes are refused before the old content is cleared.
  EXPECT_EQ(d.Count(), 1);  // untouched
}

TEST(LRUDictionaryTest, ReadingStopsAtAMissingValueAndKeepsWhatItRead) {
  // Builds the record by hand to leave out its last field. The values before it are kept, and the
  // read-only flag stays false.
  engine::SerialRecord record(Dict::RecordTypeName());
  record.AddValue("cap", std::int32_t{4});
  record.AddValue("ks", std::vector<std::string>{"a", "b"});
  record.AddValue("vs", std::vector<std::int32_t>{1, 2});
  // no "rd"
  const Dict d(record);
  EXPECT_EQ(d.GetCapacity(), 4);
  EXPECT_EQ(d.Count(), 2);
  EXPECT_FALSE(d.IsReadOnly());
}

}  // namespace
}  // namespace vemlo
