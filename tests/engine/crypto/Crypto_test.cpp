// Known answers were computed outside this code base and are kept here as data:
//   digests:  printf 'abc' | openssl dgst -md5 / -sha1 / -sha256
//   HMAC:     printf 'The quick brown fox jumps over the lazy dog' | openssl dgst -sha256 -hmac key;
//             empty key and message: python3 -c "import hmac,hashlib; hmac.new(b'',b'',hashlib.sha256)"
//   AES:      openssl enc -aes-128-ecb -nopad -K 000102...0f (the FIPS-197 block), and
//             openssl enc -aes-256-cbc -K 000102...1f -iv 0f0e...00 over the texts below
//   DEFLATE:  python3 zlib.compressobj(9, zlib.DEFLATED, -15) over b'hello hello hello hello'
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/ByteTestSupport.h"
#include "engine/crypto/Aes.h"
#include "engine/crypto/Base64.h"
#include "engine/crypto/Compression.h"
#include "engine/crypto/CryptoError.h"
#include "engine/crypto/Digest.h"

namespace engine {
namespace {

using testing::FromHex;
using testing::Hex;
using testing::RandomBytes;

TEST(DigestTest, KnownAnswers) {
  EXPECT_EQ(Hex(Md5(AsBytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hex(Sha1(AsBytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hex(Sha256(AsBytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(Sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(HmacSha256(AsBytes("key"), AsBytes("The quick brown fox jumps over the lazy dog"))),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  EXPECT_EQ(Hex(HmacSha256({}, {})), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(DigestTest, IncrementalDigestEqualsOneShotAndRestarts) {
  const auto data = RandomBytes(1000, 7);
  Digest digest(DigestAlgorithm::Sha256);
  digest.Update(std::span(data).first(333));
  digest.Update(std::span(data).subspan(333));
  EXPECT_EQ(digest.Final(), Sha256(data));
  digest.Update(AsBytes("abc"));
  EXPECT_EQ(digest.Final(), Sha256(AsBytes("abc")));
  EXPECT_EQ(Digest(DigestAlgorithm::Md5).Size(), 16u);
}

TEST(AesTest, BlockCipherKnownAnswerInPlaceAndBothWays) {
  const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
  auto blocks = FromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  AesBlockCipher encrypt(key);
  encrypt.TransformBlocks(blocks, blocks);  // in place, each block on its own (no chaining)
  EXPECT_EQ(Hex(blocks), "69c4e0d86a7b0430d8cdb78070b4c55a69c4e0d86a7b0430d8cdb78070b4c55a");
  AesBlockCipher decrypt(key, AesBlockCipher::Direction::Decrypt);
  decrypt.TransformBlocks(blocks, blocks);
  EXPECT_EQ(Hex(blocks), "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  Bytes partial(15);
  EXPECT_THROW(encrypt.TransformBlocks(partial, partial), ArgumentError);
  EXPECT_THROW(AesBlockCipher(Bytes(15)), ArgumentError);
}

TEST(AesTest, CbcKnownAnswersAndPadding) {
  const auto key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const auto iv = FromHex("0f0e0d0c0b0a09080706050403020100");
  const struct {
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"Hello, content!", "0540ea8fbcbd5e5163474b39a9cb3707"},
      {"0123456789abcdef0123456789abcdef",  // whole blocks still get a full padding block
       "7862a071da19f3286dcd4ca7ca9c6e3e9ff51c02f1f343d7f7a3dc6285921f53b80f026c8b3d8b0160e6baccd74dab70"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(AesCbcEncrypt(key, iv, AsBytes(c.plain))), c.cipher);
    EXPECT_EQ(ToText(AesCbcDecrypt(key, iv, FromHex(c.cipher))), c.plain);
  }
  auto wrong_key = key;
  wrong_key[0] ^= 1;
  EXPECT_THROW((void)AesCbcDecrypt(wrong_key, iv, FromHex(cases[0].cipher)), CryptoError);
  EXPECT_THROW((void)AesCbcDecrypt(key, iv, Bytes(17)), CryptoError);
  EXPECT_THROW((void)AesCbcEncrypt(key, Bytes(8), Bytes(1)), ArgumentError);
}

TEST(CompressionTest, InflatesKnownRawDeflateAndRoundTrips) {
  EXPECT_EQ(ToText(RawInflate(FromHex("cb48cdc9c957c8402701"), 1024)), "hello hello hello hello");
  for (const std::size_t size : {0u, 1u, 262144u, 700001u}) {
    const auto data = RandomBytes(size, static_cast<std::uint32_t>(size));
    EXPECT_EQ(RawInflate(RawDeflate(data), size), data) << size;
  }
}

TEST(CompressionTest, RefusesDamagedTruncatedAndOversizedData) {
  const Bytes text(5000, 'a');
  const auto packed = RawDeflate(text);
  EXPECT_EQ(RawInflate(packed, 5000).size(), 5000u);  // exactly at the cap is fine
  EXPECT_THROW((void)RawInflate(packed, 4999), CompressionError);
  EXPECT_THROW((void)RawInflate(std::span(packed).first(packed.size() - 1), 10000), CompressionError);
  EXPECT_THROW((void)RawInflate({}, 10), CompressionError);
  EXPECT_THROW((void)RawInflate(FromHex("ff"), 10), CompressionError);
}

TEST(CompressionTest, InflatesInPiecesThatJoinToTheWholeOutput) {
  const auto data = RandomBytes(3 * kInflatePiece + 17, 7);
  const auto packed = RawDeflate(data);
  Bytes joined;
  std::size_t largest = 0;
  RawInflatePieces(packed, data.size(), [&](ByteSpan piece) {
    largest = std::max(largest, piece.size());
    joined.insert(joined.end(), piece.begin(), piece.end());
  });
  EXPECT_EQ(joined, data);
  EXPECT_LE(largest, kInflatePiece);
  EXPECT_THROW(RawInflatePieces(packed, data.size() - 1, [](ByteSpan) {}), CompressionError);
  // The reader's own error ends the inflate and reaches the caller unchanged.
  int pieces = 0;
  EXPECT_THROW(RawInflatePieces(packed, data.size(),
                                [&](ByteSpan) {
                                  ++pieces;
                                  throw FormatError("stop");
                                }),
               FormatError);
  EXPECT_EQ(pieces, 1);
}

TEST(Base64Test, EncodesBothAlphabets) {
  const struct {
    const char* hex;
    const char* standard;
    const char* url;
  } cases[] = {
      {"", "", ""},
      {"66", "Zg==", "Zg"},
      {"666f", "Zm8=", "Zm8"},
      {"666f6f", "Zm9v", "Zm9v"},
      {"fbff", "+/8=", "-_8"},
  };
  for (const auto& c : cases) {
    const auto bytes = FromHex(c.hex);
    EXPECT_EQ(Base64Encode(bytes), c.standard);
    EXPECT_EQ(Base64UrlEncode(bytes), c.url);
    EXPECT_EQ(Base64Decode(c.standard), bytes);
    EXPECT_EQ(Base64UrlDecode(c.url), bytes);
  }
  EXPECT_EQ(Base64UrlDecode("Zm8="), FromHex("666f"));  // padding is optional in the URL form
}

TEST(Base64Test, DecodingIsStrict) {
  const char* standard_refused[] = {"Zg", "Zg=", "Z===", "Zm9v\n", " Zm9v", "Zm9v====", "Zh==", "-_8=", "Zm=v"};
  for (const char* text : standard_refused) EXPECT_THROW((void)Base64Decode(text), FormatError) << text;
  const char* url_refused[] = {"Z", "+/8", "Zh", "Zg=", "Zm9vZ"};
  for (const char* text : url_refused) EXPECT_THROW((void)Base64UrlDecode(text), FormatError) << text;
}

}  // namespace
}  // namespace engine
