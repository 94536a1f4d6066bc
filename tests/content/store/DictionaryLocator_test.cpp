/*
 * Runs two key-value stores through the same calls (put, get, has, remove, reset) and then lays a
 * batch over one of them. The dictionary store raises on a missing key, while the store that wraps
 * a host gives back empty bytes. The batch cases write through the wrapper and then look at the
 * host itself, because the wrapper also shows changes that are still pending.
 */
#include "content/store/DictionaryLocator.h"

#include <gtest/gtest.h>

#include "content/store/HostKeyValueLocator.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "content/store/LocatorBatch.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/storage/MemoryKeyValueStore.h"

namespace vemlo {
namespace {

using engine::Bytes;

TEST(DictionaryLocatorTest, EqualBytesAddressOneEntryAndMissingKeysRaise) {
  DictionaryLocator store;
  EXPECT_TRUE(store.isValid());
  EXPECT_THROW((void)store.Get(Bytes{1}), engine::KeyNotFoundError);
  const Bytes key{1, 2, 3};
  const Bytes same{1, 2, 3};
  EXPECT_TRUE(store.Put(key, Bytes{9}));
  EXPECT_TRUE(store.HasKey(same));
  // A second put under equal bytes replaces the value, so one entry remains and the single Remove
  // below is enough.
  EXPECT_TRUE(store.Put(same, Bytes{8}));
  EXPECT_EQ(store.Get(key), Bytes{8});
  EXPECT_TRUE(store.Put({}, Bytes{7}));  // the empty key is a key
  EXPECT_EQ(store.Get({}), Bytes{7});
  EXPECT_FALSE(store.HasKey(Bytes{1, 2}));
  EXPECT_TRUE(store.Remove(same));  // by equal bytes, as every other call
  EXPECT_FALSE(store.HasKey(key));
  EXPECT_TRUE(store.Remove(key));  // nothing left: still true
  EXPECT_TRUE(store.HasKey({}));
  store.Reset();
  EXPECT_FALSE(store.HasKey({}));
}

TEST(ByteArrayComparerTest, HashesWithTheUninvertedCrcReadAsSigned) {
  EXPECT_EQ(ByteArrayComparer::GetHashCode({}), -1);  // 0xFFFFFFFF
  const std::string digits = "123456789";
  // The top bit of this result is clear, so it stays positive as a signed number, unlike the empty
  // case above.
  EXPECT_EQ(ByteArrayComparer::GetHashCode(engine::AsBytes(digits)), 0x0376E6E7);
  EXPECT_TRUE(ByteArrayComparer::Equals(Bytes{1, 2}, Bytes{1, 2}));
  // Length counts: a trailing zero byte makes a different key.
  EXPECT_FALSE(ByteArrayComparer::Equals(Bytes{1, 2}, Bytes{1, 2, 0}));
  EXPECT_FALSE(ByteArrayComparer::Equals(Bytes{1, 2}, Bytes{2, 1}));
  EXPECT_TRUE(ByteArrayComparer::Equals({}, {}));
}

TEST(HostKeyValueLocatorTest, PassesTheHostStoresContractThrough) {
  auto host = std::make_shared<engine::MemoryKeyValueStore>();
  HostKeyValueLocator store(host);
  EXPECT_TRUE(store.isValid());
  EXPECT_TRUE(store.Get(Bytes{1}).empty());  // unlike the dictionary store: empty, no error
  EXPECT_TRUE(store.Put(Bytes{1}, Bytes{2}));
  EXPECT_EQ(host->Get(Bytes{1}), Bytes{2});
  EXPECT_TRUE(KeyValueLocatorUtil::Put(store, "text", "t"));
  EXPECT_TRUE(KeyValueLocatorUtil::Remove(store, "text"));
  EXPECT_FALSE(host->HasKey(engine::AsBytes("text")));
  // Key 1 is the one entry left at this point, and Reset through the wrapper empties the host as
  // well.
  store.Reset();
  EXPECT_EQ(host->Count(), 0u);
  EXPECT_THROW(HostKeyValueLocator(nullptr), engine::ArgumentNullError);
}

// A locator batch over the host's store keeps its puts and removals for its commit; one that ends
// otherwise leaves the store as it was.
TEST(LocatorBatchTest, PutsAndRemovalsWaitForTheCommitAndVanishWithoutIt) {
  auto host = std::make_shared<engine::MemoryKeyValueStore>();
  HostKeyValueLocator store(host);
  KeyValueLocatorUtil::Put(store, "old", "1");
  // Call this only while a batch is open: without one, both changes would reach the host at once.
  const auto write = [&] {
    KeyValueLocatorUtil::Put(store, "new", "2");
    KeyValueLocatorUtil::Remove(store, "old");
    EXPECT_FALSE(KeyValueLocatorUtil::HasKey(store, "old"));  // the writer reads its own batch
  };
  {
    LocatorBatch batch(store);
    write();
    batch.RollBack();
  }
  {
    auto log = engine::Log::Capture();
    try {
      LocatorBatch batch(store);
      write();
      throw engine::FormatError("a bad row");
    } catch (const engine::FormatError&) {
    }
    // The exception destroys the batch with neither Commit nor RollBack called, and that is what
    // logs the one warning.
    EXPECT_EQ(log->Count(engine::LogLevel::Warning), 1u);
    engine::Log::Reset();
  }
  EXPECT_EQ(KeyValueLocatorUtil::GetString(store, "old"), "1");
  EXPECT_FALSE(KeyValueLocatorUtil::HasKey(store, "new"));
  LocatorBatch batch(store);
  write();
  batch.Commit();
  // The batch object is still alive here, so these results come from Commit and not from its
  // destructor.
  EXPECT_FALSE(host->HasKey(engine::AsBytes("old")));
  EXPECT_EQ(host->Get(engine::AsBytes("new")), engine::ToBytes("2"));
}

}  // namespace
}  // namespace vemlo
