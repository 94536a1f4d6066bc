#include "content/store/DictionaryLocator.h"

#include <gtest/gtest.h>

#include "content/store/HostKeyValueLocator.h"
#include "engine/Errors.h"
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
  EXPECT_TRUE(store.Put(same, Bytes{8}));
  EXPECT_EQ(store.Get(key), Bytes{8});
  EXPECT_TRUE(store.Put({}, Bytes{7}));  // the empty key is a key
  EXPECT_EQ(store.Get({}), Bytes{7});
  EXPECT_FALSE(store.HasKey(Bytes{1, 2}));
  store.Reset();
  EXPECT_FALSE(store.HasKey(key));
}

TEST(ByteArrayComparerTest, HashesWithTheUninvertedCrcReadAsSigned) {
  EXPECT_EQ(ByteArrayComparer::GetHashCode({}), -1);  // 0xFFFFFFFF
  const std::string digits = "123456789";
  EXPECT_EQ(ByteArrayComparer::GetHashCode(engine::AsBytes(digits)), 0x0376E6E7);
  EXPECT_TRUE(ByteArrayComparer::Equals(Bytes{1, 2}, Bytes{1, 2}));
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
  store.Reset();
  EXPECT_EQ(host->Count(), 0u);
  EXPECT_THROW(HostKeyValueLocator(nullptr), engine::ArgumentNullError);
}

}  // namespace
}  // namespace vemlo
