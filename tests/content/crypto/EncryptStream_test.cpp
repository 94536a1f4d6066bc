// Known answers come from tests/content/crypto/reference_vectors.py, which derives the key with
// hashlib (PBKDF1-SHA1 written out), builds the counter blocks itself and has the openssl command
// line (`openssl enc -aes-128-ecb -nopad`) encrypt them; the password answers use python3 hmac.
#include "content/crypto/EncryptStream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "content/crypto/AESUtil.h"
#include "content/crypto/EncryptFileStream.h"
#include "content/crypto/Pbkdf1.h"
#include "content/crypto/VolatilePassword.h"
#include "engine/ByteTestSupport.h"
#include "engine/io/IoErrors.h"
#include "engine/io/MemoryStream.h"

namespace vemlo {
namespace {

using engine::AsBytes;
using engine::Bytes;
using engine::MemoryStream;
using engine::testing::FromHex;
using engine::testing::Hex;
using engine::testing::RandomBytes;

// Checks a stream that XORs its data with a keystream chosen by position, first against known
// cipher text and then by round trips at random offsets. The same password and salt serve most
// stream tests, so plain text, cipher text and keystream can be compared with one another. Later
// tests cover what sits around the stream: key derivation, disposal of the base, the password made
// from a key file, the file-backed reader and the whole-array helpers.
constexpr const char* kPassword = "secret";
constexpr const char* kSalt = "abc";
// Plain bytes 0..39 enciphered with password "secret" and salt "abc".
constexpr const char* kCipherOf0To39 =
    "e1570674bae02c012fbe3be42de7e3565ae3dce8a7805876177040053efb70a7ddaf72fafbb221ad";
// The keystream itself: blocks of counters 1 and 2.
constexpr const char* kKeystream = "e1560477bee52a0627b731ef21eaed594af2cefbb3954e610f695a1e22e66eb8";

// Byte i holds the value i, so a misplaced byte shows its origin. Counting(40) is the plain text
// behind kCipherOf0To39.
Bytes Counting(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i);
  return data;
}

// The stream returned disposes its base when it is destroyed, unless the flag is cleared. A test
// that keeps its own pointer to the base must allow for that.
EncryptStream Over(std::shared_ptr<engine::Stream> base) { return EncryptStream(std::move(base), kPassword, AsBytes(kSalt)); }

TEST(Pbkdf1Test, KnownAnswerAndLimits) {
  EXPECT_EQ(Hex(Pbkdf1Sha1(AsBytes("password"), AsBytes("saltsalt"), 100, 16)), "18fb27064c25bc4963e7a7c58314bc97");
  // PBKDF1 can give no more than one digest of its hash, which is 20 bytes for SHA-1, so 21 is the
  // first length refused.
  EXPECT_THROW((void)Pbkdf1Sha1(AsBytes("p"), AsBytes("s"), 100, 21), engine::ArgumentOutOfRangeError);
  EXPECT_THROW((void)Pbkdf1Sha1(AsBytes("p"), AsBytes("s"), 0, 16), engine::ArgumentOutOfRangeError);
}

TEST(EncryptStreamTest, ReadingDeciphersTheKnownAnswer) {
  auto stream = Over(std::make_shared<MemoryStream>(FromHex(kCipherOf0To39)));
  // The buffer is larger than the 40 bytes available, and the filler shows that nothing is written
  // beyond them.
  Bytes out(64, 0xEE);
  EXPECT_EQ(stream.Read(out), 40u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 40), Counting(40));
  EXPECT_EQ(out[40], 0xEE);
  EXPECT_EQ(stream.Read(out), 0u);  // at the end: 0, and the buffer is left alone
  // Still the first plain byte, 0, from the earlier read: the read at the end did not run the
  // cipher over old contents.
  EXPECT_EQ(out[0], 0);
}

// 10 bytes at position 10 use bytes 10..15 of counter 1's block and bytes 0..3 of counter 2's.
TEST(EncryptStreamTest, AReadInsideTheStreamUsesTheKeystreamOfItsPositions) {
  // Zeros XORed with the keystream give the keystream itself, so what is read can be compared with
  // it directly.
  auto stream = Over(std::make_shared<MemoryStream>(Bytes(40, 0)));
  stream.Seek(10, engine::SeekFrom::Start);
  Bytes out(10);
  ASSERT_EQ(stream.Read(out), 10u);
  // Two hex digits stand for one byte, so bytes 10..19 are the 20 digits from digit 20 on.
  EXPECT_EQ(Hex(out), std::string(kKeystream).substr(20, 20));
  // Position 35 lies in the third block, beyond the 32 bytes of kKeystream, so the tail is
  // compared with a read of the whole stream instead.
  stream.Seek(-5, engine::SeekFrom::Length);
  Bytes tail(5);
  ASSERT_EQ(stream.Read(tail), 5u);
  auto whole = Over(std::make_shared<MemoryStream>(Bytes(40, 0)));
  Bytes all(40);
  whole.Read(all);
  EXPECT_EQ(tail, Bytes(all.end() - 5, all.end()));
}

TEST(EncryptStreamTest, WritingEnciphersForTheBasePositionAndLeavesOrFillsTheBuffer) {
  auto base = std::make_shared<MemoryStream>();
  auto stream = Over(base);
  const auto plain = Counting(40);
  // Stopping after 7 bytes makes the next write start inside a block, which fails if the keystream
  // restarts with each call.
  stream.Write(std::span(plain).first(7));  // the caller's bytes stay as they were
  EXPECT_EQ(plain, Counting(40));
  Bytes rest(plain.begin() + 7, plain.end());
  stream.WriteInPlace(rest);  // the caller's buffer now holds the enciphered bytes
  // The 7 bytes already written take up the first 14 hex digits.
  EXPECT_EQ(Hex(rest), std::string(kCipherOf0To39).substr(14));
  EXPECT_EQ(Hex(base->CopyOfBytes()), kCipherOf0To39);
}

// Random access: any range read or written on its own agrees with the whole-stream transform.
TEST(EncryptStreamTest, RoundTripsAtRandomOffsetsAndLengths) {
  const auto plain = RandomBytes(70000, 11);
  auto base = std::make_shared<MemoryStream>();
  auto whole_writer = Over(base);
  whole_writer.Write(plain);
  ASSERT_EQ(base->Length(), static_cast<std::int64_t>(plain.size()));  // length preserved
  const auto cipher = base->CopyOfBytes();
  // Without this, a cipher that changed nothing would pass the round trips below.
  ASSERT_NE(cipher, plain);

  // The fixed seed repeats the same offsets and lengths on each run, so a failure can be
  // reproduced.
  std::mt19937 random(5);
  auto reader = Over(std::make_shared<MemoryStream>(cipher));
  for (int i = 0; i < 300; ++i) {
    const auto offset = random() % plain.size();
    // The + 1 lets a read reach the last byte, and a length of 0 is possible too. At offset 69999
    // the modulus is 2, so the length is 0 or 1.
    const auto length = random() % std::min<std::size_t>(5000, plain.size() - offset + 1);
    reader.SetPosition(static_cast<std::int64_t>(offset));
    Bytes out(length);
    ASSERT_EQ(reader.Read(out), length);
    ASSERT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + static_cast<std::ptrdiff_t>(offset)))
        << offset << "+" << length;
  }
  // Pieces written at scattered positions build the same cipher text.
  auto patched = std::make_shared<MemoryStream>(Bytes(plain.size(), 0));
  auto writer = Over(patched);
  for (std::size_t at = 0; at < plain.size();) {
    // The 1 + keeps a piece from being empty, so the loop always advances, and the minimum trims
    // the last piece to what remains.
    const auto length = std::min<std::size_t>(1 + random() % 4099, plain.size() - at);
    writer.SetPosition(static_cast<std::int64_t>(at));
    writer.Write(std::span(plain).subspan(at, length));
    at += length;
  }
  EXPECT_EQ(patched->CopyOfBytes(), cipher);
}

TEST(EncryptStreamTest, DisposalFollowsTheAutoDisposeFlag) {
  auto base = std::make_shared<MemoryStream>(Bytes(4));
  {
    auto stream = Over(base);
    stream.SetAutoDisposeBaseStream(false);
    stream.Dispose();
    EXPECT_TRUE(stream.IsDisposed());
    Bytes out(1);
    EXPECT_THROW(stream.Read(out), engine::StreamClosedError);
  }
  // Neither Dispose nor the destructor at the end of the block touched the base, because the flag
  // was cleared first.
  EXPECT_FALSE(base->IsDisposed());
  { auto stream = Over(base); }  // destroyed with the flag at its default: the base goes too
  EXPECT_TRUE(base->IsDisposed());
  // A default-constructed stream has no base, so even Length raises until Init supplies one.
  EncryptStream unset;
  EXPECT_THROW((void)unset.Length(), engine::InvalidOperationError);
  unset.Init(std::make_shared<MemoryStream>(Bytes(3)), kPassword, AsBytes(kSalt));
  EXPECT_EQ(unset.Length(), 3);
}

TEST(VolatilePasswordTest, TextIsDerivedFromTheKeyFile) {
  EXPECT_EQ(VolatilePassword(engine::ToBytes("key-file-bytes")).ToString(),
            "6cbfccf588d119fd01be7141316d76515043937e53f5ac4109e7ba2518f1cf10");
  // An empty key file still counts as a key file and gives a password; only the absent one below
  // raises.
  EXPECT_EQ(VolatilePassword(Bytes{}).ToString(), "ad8f0fb38808a9d640fea9ed148fc9b561989d55ca03ec376a43596464f0647a");
  EXPECT_EQ(VolatilePassword::KeyFilePath("OnDemandResourceKey"), "OnDemandResourceKey_key.bytes");

  const VolatilePassword missing(std::nullopt);
  EXPECT_FALSE(missing.HasKeyFile());
  EXPECT_THROW((void)missing.ToString(), engine::ArgumentNullError);
  // The missing key file surfaces when the stream is constructed, before any data could be
  // enciphered with a wrong key.
  EXPECT_THROW(EncryptStream(std::make_shared<MemoryStream>(), missing, AsBytes(kSalt)), engine::ArgumentNullError);
}

TEST(EncryptFileStreamTest, DeciphersAFileOpenedForReadingWhateverTheModeSays) {
  engine::testing::TemporaryFolder folder;
  const VolatilePassword password(engine::ToBytes("key-file-bytes"));
  const auto plain = RandomBytes(5000, 3);
  auto base = std::make_shared<MemoryStream>();
  // The temporary stream disposes the base at the end of this statement, so CopyOfBytes on the
  // next line has to work on a disposed MemoryStream.
  EncryptStream(base, password, AsBytes("salt")).Write(plain);
  const auto cipher = base->CopyOfBytes();
  std::ofstream(folder.File("x.enc"), std::ios::binary)
      .write(reinterpret_cast<const char*>(cipher.data()), static_cast<std::streamsize>(cipher.size()));

  // Mode and access ask for an emptied file open for writing. Getting the plain text back shows
  // that the file was neither emptied nor opened that way.
  EncryptFileStream file(folder.File("x.enc"), engine::FileMode::NewOrEmptied, engine::OpenFor::Writing, password,
                         AsBytes("salt"));
  EXPECT_FALSE(file.CanWrite());
  EXPECT_EQ(file.ReadToEnd(), plain);
  file.Dispose();
  file.Dispose();  // harmless
  EXPECT_THROW(EncryptFileStream(folder.File("none"), engine::FileMode::Existing, engine::OpenFor::Reading, password,
                                 AsBytes("salt")),
               engine::FileNotFoundError);
}

TEST(AESUtilTest, WholeArraysKnownAnswerAndRoundTrips) {
  // 13 characters give 13 bytes: there is no padding and no header.
  EXPECT_EQ(Hex(AESUtil::Encrypt(AsBytes("Hello, world!"), "iv-text", "k")), "e9d921e20cc6099ad22c3ef79f");
  EXPECT_EQ(engine::ToText(AESUtil::Decrypt(FromHex("e9d921e20cc6099ad22c3ef79f"), "iv-text", "k")), "Hello, world!");
  // The text overload agrees with the raw bytes of "abc", whereas BinaryUtil::ToSha256 widens its
  // text to UTF-16LE first.
  EXPECT_EQ(AESUtil::md5("abc"), AESUtil::md5(AsBytes("abc")));
  // Covers empty input, a single byte, both sides of 2048 and an exact multiple of it.
  for (const std::size_t size : {0u, 1u, 2047u, 2048u, 2049u, 6144u}) {
    const auto plain = RandomBytes(size, static_cast<std::uint32_t>(size));
    const auto cipher = AESUtil::Encrypt(plain, AsBytes("iv"), "key");
    ASSERT_EQ(cipher.size(), size);
    EXPECT_EQ(AESUtil::Decrypt(cipher, AsBytes("iv"), "key"), plain) << size;
  }
}

}  // namespace
}  // namespace vemlo
