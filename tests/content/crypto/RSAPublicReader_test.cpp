// The key was made with `openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048` and
// `openssl rsa -pubout`; its modulus as printed by `openssl rsa -noout -modulus`.
#include "content/crypto/RSAPublicReader.h"

#include <gtest/gtest.h>

#include "engine/ByteTestSupport.h"
#include "engine/io/IoErrors.h"

namespace vemlo {
namespace {

using engine::Bytes;
using engine::testing::FromHex;
using engine::testing::Hex;

constexpr const char* kPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAqMEsQ8G/IHoYRJUF6Iti\r\n"
    "sSOPRJVd7j9jNUMfKW0xGN+HVOlBUSvqO9Zw5abnc8doiOjorl7cEYAjXaIdifaW\n"
    "5xhtXaSehqgZmoPxDw9urseCmQQfTbjO7QiNjn0Ttxp77AcJnvBmBlG5aPwllu6w\n"
    "QOD3EOnv1UxSlPT1rkPkURxP4v14LGO/Eg5iWvW2OYCAGW6PON/oD101a5ICNf+u\n"
    "LoBHAQ2hRqmwEXw9zYwPenZY9zbTZeJaMdwRFLYxLWtyupRcmNyYag3a453eUzOl\n"
    "96mNZoGDr/lEbe3nFKVvPy3E5XxUiVBZlEZqbzxxjiKB7LoWoiFgUtkV+O+3qbsd\n"
    "EwIDAQAB\n"
    "-----END PUBLIC KEY-----\n";
constexpr const char* kModulus =
    "a8c12c43c1bf207a18449505e88b62b1238f44955dee3f6335431f296d3118df8754e941512bea3bd670e5a6e773c76888e8e8ae5edc1180235da2"
    "1d89f696e7186d5da49e86a8199a83f10f0f6eaec78299041f4db8ceed088d8e7d13b71a7bec07099ef0660651b968fc2596eeb040e0f710e9efd5"
    "4c5294f4f5ae43e4511c4fe2fd782c63bf120e625af5b6398080196e8f38dfe80f5d356b920235ffae2e8047010da146a9b0117c3dcd8c0f7a7658"
    "f736d365e25a31dc1114b6312d6b72ba945c98dc986a0ddae39dde5333a5f7a98d668183aff9446dede714a56f3f2dc4e57c5489505994466a6f3c"
    "718e2281ecba16a2216052d915f8efb7a9bb1d13";

TEST(RSAPublicReaderTest, ReadsModulusWithItsLeadingZeroAndTheExponent) {
  const auto parameters = RSAPublicReader::Parse(kPem);
  ASSERT_EQ(parameters.modulus.size(), 257u);  // the DER integer's leading zero is kept
  EXPECT_EQ(Hex(parameters.modulus), std::string("00") + kModulus);
  EXPECT_EQ(parameters.exponent, (Bytes{1, 0, 1}));
  // The numbers make a key the crypto service accepts.
  EXPECT_EQ(engine::RsaPublicKey::FromParameters(parameters).SizeInBytes(), 256u);
}

TEST(RSAPublicReaderTest, ReadsOneDerElement) {
  const struct {
    const char* der;
    bool drop;
    const char* content;
  } cases[] = {
      {"0203010001", true, "010001"},
      {"020300ff01", true, "ff01"},          // leading zero dropped
      {"020300ff01", false, "00ff01"},       // and kept
      {"0400", true, ""},                    // empty
      {"04820003aabbcc", true, "aabbcc"},    // long form length
      {"0484000000020000", true, "00"},      // 4 length bytes; zero dropped, one left
  };
  for (const auto& c : cases) {
    const auto der = FromHex(c.der);
    engine::ByteReader reader(der);
    EXPECT_EQ(Hex(RSAPublicReader::Read(reader, c.drop)), c.content) << c.der;
  }
  const auto too_long = FromHex("04850000000001aa");
  engine::ByteReader long_reader(too_long);
  EXPECT_THROW((void)RSAPublicReader::Read(long_reader, true), engine::ArgumentOutOfRangeError);
  const auto short_data = FromHex("0405aabb");
  engine::ByteReader short_reader(short_data);
  EXPECT_THROW((void)RSAPublicReader::Read(short_reader, true), engine::EndOfStreamError);
}

TEST(RSAPublicReaderTest, MalformedPemRaises) {
  EXPECT_THROW((void)RSAPublicReader::Parse("-----BEGIN PUBLIC KEY-----\nnot base64!\n-----END PUBLIC KEY-----"),
               engine::FormatError);
  EXPECT_THROW((void)RSAPublicReader::Parse("MAMCAQ=="), engine::EndOfStreamError);  // ends inside the key
}

}  // namespace
}  // namespace vemlo
