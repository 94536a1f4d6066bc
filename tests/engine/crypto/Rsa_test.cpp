// The fixture key was made with the openssl command line:
//   openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:512 -out key.pem
//   openssl pkcs12 -export -nocerts -inkey key.pem -passout pass:fixture-pass -out key.p12
//   openssl rsa -in key.pem -pubout -outform DER -out pub.der
//   printf 'header.claims' | openssl dgst -sha256 -sign key.pem | xxd -p
// and the big-integer answers with python3: pow(0x1234567890abcdef, 65537, (1 << 127) - 1),
// hex(123456789012345678901234567890).
#include <gtest/gtest.h>

#include "engine/ByteTestSupport.h"
#include "engine/crypto/Base64.h"
#include "engine/crypto/CryptoError.h"
#include "engine/crypto/Rsa.h"

namespace engine {
namespace {

using testing::FromHex;
using testing::Hex;

// The container, public key, modulus and signature below all belong to one key pair, so they can
// only be replaced together.
constexpr const char* kContainer =
    "MIICUgIBAzCCAggGCSqGSIb3DQEHAaCCAfkEggH1MIIB8TCCAe0GCSqGSIb3DQEHAaCCAd4EggHaMIIB1jCCAdIGCyqGSIb3DQEMCgECoIIBwTCCAb0wVwYJ"
    "KoZIhvcNAQUNMEowKQYJKoZIhvcNAQUMMBwECHRQvpVvosweAgIIADAMBggqhkiG9w0CCQUAMB0GCWCGSAFlAwQBKgQQ3Gt4YFtoh2sg1XMXyalH9ASCAWC0"
    "HpqN3JnhFiDFQ34OCCFiKYe5RKJoOJCSi9yFneLhX+/Wj7hThJOMbDa9vnJ39IlIccB+eiRELmlcoRtjZCYlEVK0LjGfmdhTYhuuW714zE+iu1sYGDu5shdv"
    "pG8yOup3V2nNePT9EgRTZr6l8qStY/E5vCHOUJ0lAmIITz9adeNHu+ItACdHUJeTWzPsfH/cWWZbKORR4ukYdT9MHtWWQ2ZaTRS2aqWXBz+qe+ONHh+w7XqJ"
    "WtMLn6W67tqk8WAC4fykn7RJWOAHO5Y32Ftuqw3G/RGkuL7xzHlYrKBptQauPdU/lKsbM4ptt2PCjRDquaHeyr2MxyVdQaOaz26E2UbwMzCb2Oe6YihjF39Y"
    "Dzyawigjj2ooSUCxgaaJKFQo+HClRtApSK5Dc4fLpM83ZuYnu1mq8ThqOusEC1uO5tkFy1exnWyog0F4CcIcbP+97MosxyPSWk5G0CVwnoFFMEEwMTANBglg"
    "hkgBZQMEAgEFAAQgZlbQ5oPUGKACiXsVQBXWi1fqNvQ9Il8evhO8K1GQZK4ECMhHdTkSA/6qAgIIAA==";
constexpr const char* kPublicDer =
    "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAMIBE+nqpyKylEA6rcfqXaKeobD3bX5b5/KXpUhqRCWOEwI9PYMaKMvlDeDFw8vPfZRt6gOWFil2JFc2IV9y5AUC"
    "AwEAAQ==";
constexpr const char* kModulus =
    "c20113e9eaa722b294403aadc7ea5da29ea1b0f76d7e5be7f297a5486a44258e13023d3d831a28cbe50de0c5c3cbcf7d946dea0396162976245736215f72e405";
constexpr const char* kSignature =
    "69b9cc275dfaae783c3e3ed55edc030280cebb35e8d876b0b002d84756880b824b166b831e10e1eeb9eb8de93c9dbf25ea4118afe6862e9940aa2e8966"
    "6ed110";

TEST(RsaTest, SignsWithTheContainerKeyAsTheCommandLineDoes) {
  const auto key = RsaPrivateKey::FromPkcs12(Base64Decode(kContainer), "fixture-pass");
  // PKCS #1 v1.5 signatures hold no random part: the same key and message give the same bytes,
  // which is why an exact comparison with the command line's result works.
  EXPECT_EQ(Hex(key.SignSha256(AsBytes("header.claims"))), kSignature);
  EXPECT_EQ(Hex(key.PublicParameters().modulus), kModulus);
  EXPECT_EQ(Hex(key.PublicParameters().exponent), "010001");
}

TEST(RsaTest, WrongPasswordOrDamagedContainerFailsWithoutNamingThePassword) {
  // A try block instead of EXPECT_THROW, because the message itself is examined: it may end up in
  // a log, so the password tried must not appear in it.
  try {
    (void)RsaPrivateKey::FromPkcs12(Base64Decode(kContainer), "not-the-pass");
    FAIL() << "a wrong password opened the container";
  } catch (const CryptoError& e) {
    EXPECT_EQ(std::string(e.what()).find("not-the-pass"), std::string::npos);
  }
  // Well-formed DER, a sequence holding just the integer 3, so the refusal has to come from the
  // missing contents and not from broken encoding.
  EXPECT_THROW((void)RsaPrivateKey::FromPkcs12(FromHex("3003020103"), "fixture-pass"), CryptoError);
}

TEST(RsaTest, EveryByteOfThePasswordCounts) {
  // The right password followed by a NUL and more is another password.
  const std::string padded("fixture-pass\0junk", 17);
  EXPECT_THROW((void)RsaPrivateKey::FromPkcs12(Base64Decode(kContainer), padded), CryptoError);
  EXPECT_THROW((void)RsaPrivateKey::FromPkcs12(Base64Decode(kContainer), "fixture-pas"), CryptoError);
  EXPECT_NO_THROW((void)RsaPrivateKey::FromPkcs12(Base64Decode(kContainer), std::string_view("fixture-pass")));
}

TEST(RsaTest, ANewKeyGoesIntoAContainerAndComesBackOut) {
  const auto key = RsaPrivateKey::Generate(1024);
  // 1024 bits are 128 bytes.
  EXPECT_EQ(key.PublicParameters().modulus.size(), 128u);
  EXPECT_EQ(Hex(key.PublicParameters().exponent), "010001");
  const Bytes container = key.ToPkcs12("plumvexird");
  const auto back = RsaPrivateKey::FromPkcs12(container, "plumvexird");
  EXPECT_EQ(back.PublicParameters().modulus, key.PublicParameters().modulus);
  const Bytes signature = back.SignSha256(AsBytes("a.b"));
  // The key read back signs and the original's public numbers verify, so the private half survived
  // the container, not just the modulus compared above.
  EXPECT_TRUE(RsaPublicKey::FromParameters(key.PublicParameters()).VerifySha256(AsBytes("a.b"), signature));
  EXPECT_THROW((void)RsaPrivateKey::FromPkcs12(container, "plumvexirt"), CryptoError);
  // Ten letters and a NUL: even a single trailing NUL makes it another password.
  EXPECT_THROW((void)RsaPrivateKey::FromPkcs12(container, std::string("plumvexird\0", 11)), CryptoError);
  EXPECT_NE(RsaPrivateKey::Generate(1024).PublicParameters().modulus, key.PublicParameters().modulus);
  // On writing, a password with a NUL inside is refused as a bad argument, whereas on reading it
  // is simply a wrong password and gives a CryptoError.
  EXPECT_THROW((void)key.ToPkcs12(std::string("a\0b", 3)), ArgumentError);
  // The lower limit applies to making keys; the fixture key of 512 bits is still read and used for
  // signing.
  EXPECT_THROW((void)RsaPrivateKey::Generate(512), ArgumentOutOfRangeError);
}

TEST(RsaTest, VerifiesWithAPublicKeyFromDerOrFromItsNumbers) {
  const auto signature = FromHex(kSignature);
  const auto from_der = RsaPublicKey::FromDer(Base64Decode(kPublicDer));
  const auto from_numbers = RsaPublicKey::FromParameters({FromHex(kModulus), FromHex("010001")});
  // Both ways of building the key must behave alike, so each goes through the same checks. The
  // list holds pointers, which spares copying the keys.
  for (const auto* key : {&from_der, &from_numbers}) {
    // The signature is as long as the modulus: 512 bits, 64 bytes.
    EXPECT_EQ(key->SizeInBytes(), 64u);
    EXPECT_TRUE(key->VerifySha256(AsBytes("header.claims"), signature));
    EXPECT_FALSE(key->VerifySha256(AsBytes("header.claimz"), signature));
    auto damaged = signature;
    // One flipped bit is enough. The length stays right, and a signature that does not match is
    // reported as false, not as an exception.
    damaged[10] ^= 0x40;
    EXPECT_FALSE(key->VerifySha256(AsBytes("header.claims"), damaged));
  }
  EXPECT_EQ(from_der.Parameters().modulus, FromHex(kModulus));
  // An empty sequence: valid DER with no key in it.
  EXPECT_THROW((void)RsaPublicKey::FromDer(FromHex("3000")), CryptoError);
}

TEST(BigIntegerTest, ModularPowerAndDecimalNumbers) {
  EXPECT_EQ(Hex(ModPow(FromHex("1234567890abcdef"), FromHex("010001"), FromHex("7fffffffffffffffffffffffffffffff"))),
            "5285f5fb80fc3bf38aeb076a4a8c49bf");
  // Any number to the power 0 is 1, and the result comes as a single byte, not padded to a fixed
  // width.
  EXPECT_EQ(Hex(ModPow(FromHex("05"), FromHex("00"), FromHex("07"))), "01");
  // 7 to the third is 343 = 49 * 7, so the remainder is 0. Zero is written as no bytes at all, not
  // as one zero byte; callers needing a fixed width must pad.
  EXPECT_TRUE(ModPow(FromHex("07"), FromHex("03"), FromHex("07")).empty());
  EXPECT_THROW((void)ModPow(FromHex("05"), FromHex("03"), FromHex("00")), ArgumentError);
  EXPECT_EQ(Hex(DecimalToBigEndian("123456789012345678901234567890")), "018ee90ff6c373e0ee4e3f0ad2");
  EXPECT_TRUE(DecimalToBigEndian("0").empty());
  // Only digits are accepted: an empty text, a sign, a trailing letter and a leading space each
  // fail instead of being skipped or read in part.
  for (const char* bad : {"", "-5", "12a", " 1"}) EXPECT_THROW((void)DecimalToBigEndian(bad), FormatError) << bad;
}

}  // namespace
}  // namespace engine
