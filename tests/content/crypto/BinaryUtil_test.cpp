// SHA-256 answers over UTF-16LE come from tests/content/crypto/reference_vectors.py (python3
// hashlib over text.encode('utf-16-le')); the MD5 of "abc" from `printf abc | openssl dgst -md5`.
#include "content/crypto/BinaryUtil.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/ByteTestSupport.h"
#include "engine/io/IoErrors.h"

namespace vemlo {
namespace {

using engine::AsBytes;
using engine::Bytes;
using engine::testing::Hex;

// Checks the byte helpers against fixed answers: hex text, SHA-256, conversions between text and
// bytes, range copies, zeroing, and the MD5 of a file on disk. Expected values are literals, so a
// helper is not tested against itself. The tests share no state and can run in any order; the one
// that needs a file makes its own temporary folder.
TEST(BinaryUtilTest, HexAndSha256) {
  EXPECT_EQ(BinaryUtil::ToHex(Bytes{0x0A, 0xFF}), "0aff");
  EXPECT_EQ(BinaryUtil::ToHex({}), "");
  EXPECT_EQ(Hex(BinaryUtil::ToSha256("abc")), "13e228567e8249fce53337f25d7970de3bd68ab2653424c7b8f9fd05e33caedf");
  // In UTF-16LE this text is E9 00 3D D8 00 DE: one plain unit, then a surrogate pair.
  EXPECT_EQ(Hex(BinaryUtil::ToSha256("\xC3\xA9\xF0\x9F\x98\x80")),
            "9bc8204c46d066bb5319ef802e4a5fe38bae0e7861e5909b33cd865dad8b4f5f");
  // The byte overload hashes the three bytes as they are, so its digest differs from that of the
  // text "abc", which is hashed as six.
  EXPECT_EQ(Hex(BinaryUtil::ToSha256(AsBytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(BinaryUtilTest, Utf8DecodingReplacesEachMalformedSequence) {
  const struct {
    Bytes in;
    const char* out;
  } cases[] = {
      {{'a', 'b'}, "ab"},
      {{0xC3, 0xA9}, "\xC3\xA9"},
      {{0xFF}, "\xEF\xBF\xBD"},
      {{0xC3}, "\xEF\xBF\xBD"},                              // cut short
      {{0xE2, 0x82, 'x'}, "\xEF\xBF\xBDx"},                  // one replacement for the maximal subpart
      {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {{0xC0, 0xAF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong
      {{0xF4, 0x90, 0x80, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(BinaryUtil::StringifyUTF8(c.in), c.out) << Hex(c.in);
  EXPECT_EQ(BinaryUtil::ToUTF8("\xC3\xA9"), (Bytes{0xC3, 0xA9}));
  EXPECT_EQ(BinaryUtil::ToUTF16LE("A\xC3\xA9"), (Bytes{0x41, 0, 0xE9, 0}));
}

TEST(BinaryUtilTest, RangesAndZeroing) {
  const Bytes source{1, 2, 3, 4, 5};
  EXPECT_EQ(BinaryUtil::GetRange(source, 1, 3), (Bytes{2, 3, 4}));
  // A start equal to the size is accepted as long as the count is 0.
  EXPECT_TRUE(BinaryUtil::GetRange(source, 5, 0).empty());
  // 4 + 2 runs one past the five bytes; {6, 0} fails on its start alone.
  for (const auto& [start, count] : {std::pair{4, 2}, {-1, 1}, {0, -1}, {6, 0}})
    EXPECT_THROW((void)BinaryUtil::GetRange(source, start, count), engine::ArgumentError) << start << "," << count;

  Bytes array(8, 0xAA);
  BinaryUtil::ZeroMemory(array, 2, 5);  // positions 2, 3 and 4 only: the third argument is an end
  EXPECT_EQ(array, (Bytes{0xAA, 0xAA, 0, 0, 0, 0xAA, 0xAA, 0xAA}));
  // An end of -1 stands for the end of the array, so all eight bytes are cleared.
  BinaryUtil::ZeroMemory(array, 0, -1);
  EXPECT_EQ(array, Bytes(8, 0));
  EXPECT_THROW(BinaryUtil::ZeroMemory(array, 0, 9), engine::ArgumentOutOfRangeError);
}

TEST(HashUtilTest, FileMd5) {
  engine::testing::TemporaryFolder folder;
  // The unnamed stream closes at the end of this statement, so the bytes are in the file before it
  // is hashed.
  std::ofstream(folder.File("abc")) << "abc";
  EXPECT_EQ(Hex(HashUtil::GetFileMD5(folder.File("abc"))), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_THROW((void)HashUtil::GetFileMD5(folder.File("none")), engine::FileNotFoundError);
}

}  // namespace
}  // namespace vemlo
